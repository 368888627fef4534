#include "upload_address.h"

QUrl UploadAddress(const QString& host, const QString& objectName)
{
    const bool hasScheme = host.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
                           || host.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    const QString base = hasScheme ? host : QStringLiteral("http://") + host;
    // "?" and "#" in an object name belong to the path, as in the request.
    const QString path = QString::fromLatin1(QUrl::toPercentEncoding(objectName, "/"));
    QUrl url(base + "/" + path, QUrl::TolerantMode);
    url.setUserInfo(QString());
    return url;
}
