#include "access_secret.h"

#include <QFile>

namespace {

const char kVariable[] = "LOGUPLOAD_ACCESS_KEY_SECRET";

bool FromFile(const QString& path, QString* secret, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "cannot read the secret file " + path + ": " + file.errorString() + ".";
        return false;
    }
    QByteArray bytes = file.readAll();
    // Editors and `echo` end the file with a line break that is no part of it.
    if (bytes.endsWith('\n'))
        bytes.chop(bytes.endsWith("\r\n") ? 2 : 1);
    if (bytes.isEmpty()) {
        *error = "the secret file " + path + " is empty.";
        return false;
    }
    *secret = QString::fromUtf8(bytes);
    return true;
}

}

bool ReadAccessSecret(const QString& secretFile, QString* secret, QString* error)
{
    if (!secretFile.isEmpty())
        return FromFile(secretFile, secret, error);
    *secret = qEnvironmentVariable(kVariable);
    if (secret->isEmpty()) {
        *error = QString::fromLatin1("no access key secret: set the environment variable %1 or give "
                                     "--secret-file FILE.")
                     .arg(QLatin1String(kVariable));
        return false;
    }
    return true;
}
