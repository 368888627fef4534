#include "object_name.h"

#include <QRandomGenerator>

QString DefaultObjectName(const QString& application, const QDateTime& now)
{
    const QString stamp = now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString random = QString::number(QRandomGenerator::system()->generate64(), 16)
                               .rightJustified(16, QLatin1Char('0'));
    return application + "/" + stamp + "-" + random + ".zip";
}
