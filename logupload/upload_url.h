#ifndef LOGUPLOAD_UPLOAD_URL_H
#define LOGUPLOAD_UPLOAD_URL_H

#include <QString>
#include <QUrl>

// The address an object is uploaded to: host + "/" + objectName, behind
// "http://" unless host already begins with "http://" or "https://" (how a
// host asks for TLS). The object name is percent-encoded ("/" kept) so that
// "?", "#" and "%" in it stay part of the path that the signature names.
QUrl UploadUrl(const QString& host, const QString& objectName);

#endif
