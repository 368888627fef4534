#include "usage_error.h"

#include "exit_status.h"
#include "utf8_stream.h"

#include <QTextStream>

int UsageError(const QString& message)
{
    QTextStream err(stderr);
    UseUtf8(err);
    err << LOGUPLOAD_CLI_NAME ": " << message << "\n"
        << "Try '" LOGUPLOAD_CLI_NAME " --help' for more information.\n";
    return ExitBadUsage;
}
