#include "upload_request.h"

#include "archive_body.h"
#include "bucket_name.h"
#include "request_transport.h"
#include "signing.h"
#include "upload_answer.h"
#include "upload_proxy.h"
#include "upload_url.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

SignedUpload MakeSignedUpload(const QString& host, const QString& accessKeyId, const QString& accessKeySecret,
                              const QString& bucket, const QString& objectName, int inactivityLimitMs)
{
    SignedUpload upload;
    if (!IsValidBucketName(bucket)) {
        upload.refusal = UploadRefusal::BadBucket;
        return upload;
    }
    // Nothing is sent, nor connected to, unless the request goes to the host,
    // port and path that the host setting names, with the path signed, and
    // no setting can add a header to it.
    const UploadTarget target = MakeUploadTarget(host, accessKeyId, objectName);
    if (target.refusal != UploadRefusal::None) {
        upload.refusal = target.refusal;
        return upload;
    }
    upload.request.setUrl(target.url);
    // One date serves the header and the signature, so the signed date is
    // the one sent.
    const std::string date = MakeGmtDate();
    upload.request.setRawHeader("Date", QString::fromStdString(date).toLatin1());
    const std::string authorization =
        MakeBucketAuthorization("PUT", date, bucket.toStdString(), objectName.toStdString(),
                                accessKeyId.toStdString(), accessKeySecret.toStdString());
    upload.request.setRawHeader("Authorization", QByteArray::fromStdString(authorization));
    SetUploadTransport(upload.request, inactivityLimitMs);
    return upload;
}

QNetworkAccessManager* MakeUploadManager()
{
    try {
        auto* manager = new QNetworkAccessManager;
        manager->setProxyFactory(new UploadProxyFactory);
        return manager;
    } catch (...) {
        return nullptr;
    }
}

QNetworkReply* StartUpload(QNetworkAccessManager* manager, const QNetworkRequest& request,
                           std::unique_ptr<ArchiveBody> body)
{
    QNetworkReply* reply = manager ? manager->put(request, body.get()) : nullptr;
    if (!reply)
        return nullptr;
    // The file lives exactly as long as its reply, however that ends: deleted
    // once it finished, or with the manager while still in flight.
    const qint64 bodySize = body->size();
    body.release()->setParent(reply);
    // The same rule that chose the proxy for the request tells whether there is one.
    const QList<QNetworkProxy> proxies = UploadProxyFactory().queryProxy(QNetworkProxyQuery(request.url()));
    const bool viaProxy = !proxies.isEmpty() && proxies.first().type() != QNetworkProxy::NoProxy;
    UploadWatch::Attach(reply, bodySize, viaProxy);
    return reply;
}
