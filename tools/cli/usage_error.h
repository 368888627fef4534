#ifndef TOOLS_CLI_USAGE_ERROR_H
#define TOOLS_CLI_USAGE_ERROR_H

#include <QString>

// Prints "logupload: MESSAGE" and a pointer to --help on stderr; returns the
// bad-usage exit status.
int UsageError(const QString& message);

#endif
