#include "heavycases.h"

#include <QString>
#include <QStringList>
#include <QtTest>

bool HeavyCaseRunsApart()
{
    // '|' between the cases: data tags may hold spaces and commas, and a
    // ';' would split ctest's list of environment variables.
    const QStringList apart = qEnvironmentVariable("HEAVY_CASES_APART").split(QLatin1Char('|'));
    const QString function = QString::fromLatin1(QTest::currentTestFunction());
    const char* tag = QTest::currentDataTag();
    return apart.contains(function) || (tag && apart.contains(function + QLatin1Char(':') + QString::fromUtf8(tag)));
}
