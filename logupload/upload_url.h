#ifndef LOGUPLOAD_UPLOAD_URL_H
#define LOGUPLOAD_UPLOAD_URL_H

#include "upload_refusal.h"

#include <QString>
#include <QUrl>

// Where an object is uploaded to, or why it is not sent at all.
struct UploadTarget {
    QUrl url; // set only when refusal is None
    UploadRefusal refusal = UploadRefusal::None;
};

// The URL of the upload: the host setting (see ParseUploadHost), then "/"
// and the object name percent-encoded with "/" kept, so that "?", "#" and
// "%" in it stay part of the path that the signature names. The path is
// checked against what Qt's HTTP layer will put on the request line; a name
// or prefix that it would rewrite is refused rather than sent elsewhere. So
// is an access key id that would change the request's headers.
UploadTarget MakeUploadTarget(const QString& host, const QString& accessKeyId, const QString& objectName);

#endif
