#ifndef TOOLS_CLI_OBJECT_NAME_H
#define TOOLS_CLI_OBJECT_NAME_H

#include <QDateTime>
#include <QString>

// APP/YYYYMMDDTHHMMSSZ-RANDOM.zip: names sort by upload time, and 64 random
// bits keep two uploads in the same second (from other machines too) apart.
QString DefaultObjectName(const QString& application, const QDateTime& now);

#endif
