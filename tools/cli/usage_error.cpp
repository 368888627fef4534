#include "usage_error.h"

#include "exit_status.h"

#include <QTextStream>

int UsageError(const QString& message)
{
    QTextStream err(stderr);
    err.setCodec("UTF-8");
    err << "logupload: " << message << "\n"
        << "Try 'logupload --help' for more information.\n";
    return ExitBadUsage;
}
