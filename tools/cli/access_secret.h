#ifndef TOOLS_CLI_ACCESS_SECRET_H
#define TOOLS_CLI_ACCESS_SECRET_H

#include <QString>

// The access key secret: the contents of secretFile without one trailing
// line break when a file is given, else the environment variable
// LOGUPLOAD_ACCESS_KEY_SECRET. Returns false with a message for the user
// when neither yields a non-empty secret.
bool ReadAccessSecret(const QString& secretFile, QString* secret, QString* error);

#endif
