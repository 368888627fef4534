#ifndef LOGUPLOAD_UPLOAD_HOST_H
#define LOGUPLOAD_UPLOAD_HOST_H

#include "upload_refusal.h"

#include <QString>

// The host setting, taken apart: [http:// | https://][user:pass@]AUTHORITY[/PATH]
// with AUTHORITY a name, an IPv4 address or an IPv6 address in brackets,
// then an optional ":PORT" (1 to 65535).
struct UploadHost {
    QString scheme = QStringLiteral("http"); // "http" unless the setting says https://
    QString name;       // as QUrl::setHost takes it (an IPv6 address without brackets)
    int port = -1;      // -1: the scheme's own
    QString pathPrefix; // percent-encoded, "" or "/..." without a trailing "/"
};

// Parses the setting once, strictly. Whitespace around it is dropped, and so
// are trailing slashes of the path and any user:pass@, which is never sent.
// Anything else that is not of the form above is refused.
UploadRefusal ParseUploadHost(const QString& setting, UploadHost* host);

#endif
