#ifndef LOGUPLOAD_UPLOAD_REQUEST_H
#define LOGUPLOAD_UPLOAD_REQUEST_H

#include "upload_refusal.h"

#include <QNetworkRequest>
#include <QString>

#include <memory>

class ArchiveBody;
class QNetworkAccessManager;
class QNetworkReply;

// The signed PUT of one upload, or why it is not sent at all.
struct SignedUpload {
    QNetworkRequest request; // set only when refusal is None
    UploadRefusal refusal = UploadRefusal::None;
};

// The request for objectName in bucket, with its Date and Authorization
// headers made from one reading of the clock, travelling as
// SetUploadTransport sets. Refused when a setting or the name would make
// another request than the one signed (upload_url.h), or the bucket is not
// one the service can have.
SignedUpload MakeSignedUpload(const QString& host, const QString& accessKeyId, const QString& accessKeySecret,
                              const QString& bucket, const QString& objectName, int inactivityLimitMs);

// A network manager for uploads, with the library's proxy rule
// (upload_proxy.h), not Qt's defaults, which differ between versions; null
// when none can be made.
QNetworkAccessManager* MakeUploadManager();

// Starts the PUT of body, which the reply then owns, watched as
// UploadWatch does; null when the network layer does not start it, the
// body then closed and deleted.
QNetworkReply* StartUpload(QNetworkAccessManager* manager, const QNetworkRequest& request,
                           std::unique_ptr<ArchiveBody> body);

#endif
