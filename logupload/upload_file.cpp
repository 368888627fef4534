#include "logupload_imp.h"

#include "archive_body.h"
#include "request_transport.h"
#include "signing.h"
#include "upload_answer.h"
#include "upload_proxy.h"
#include "upload_url.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QThread>

#include <memory>

namespace {

QString FailedWithCode(int code)
{
    return QString::fromUtf8("上传文件失败 code:") + QString::number(code, 10);
}

// Deletes a network manager, and with it every connection it holds, as soon
// as none of its replies runs: at once when uploads keep to one at a time,
// else when the last one running has finished and been reported.
void DeleteWhenIdle(QNetworkAccessManager* manager)
{
    for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (reply->isRunning()) {
            QObject::connect(reply, &QNetworkReply::finished, manager, [manager] { DeleteWhenIdle(manager); });
            return;
        }
    }
    manager->deleteLater();
}

}

void LogUploadImp::UploadFile(const QString& objectName)
{
    // The network manager and its replies belong to the uploader's thread,
    // whose event loop runs them. From any other nothing of the uploader is
    // touched (a packing may be running there) but its signals, which Qt
    // carries to each receiver's own thread.
    if (QThread::currentThread() != thread()) {
        emit logMessage(FailedWithCode(RefusalErrorCode(UploadRefusal::OtherThread)));
        emit logUpload(false);
        return;
    }
    // Nothing is sent, nor connected to, unless the request goes to the host,
    // port and path that the host setting names, with the path signed, and
    // no setting can add a header to it.
    const UploadTarget target = MakeUploadTarget(host, accessKeyId, objectName);
    if (target.refusal != UploadRefusal::None) {
        emit logMessage(FailedWithCode(RefusalErrorCode(target.refusal)));
        emit logUpload(false);
        return;
    }
    QNetworkRequest request(target.url);
    // One date serves the header and the signature, so the signed date is
    // the one sent.
    const std::string date = MakeGmtDate();
    request.setRawHeader("Date", QString::fromStdString(date).toLatin1());
    const std::string authorization = MakeAuthorization("PUT", date, objectName.toStdString(),
                                                        accessKeyId.toStdString(),
                                                        accessKeySecret.toStdString());
    request.setRawHeader("Authorization", QByteArray::fromStdString(authorization));
    SetUploadTransport(request, inactivityLimitMs);

    // The archive as it stands now goes out, streamed from the file opened
    // here: a new archive put in place later is another file.
    std::unique_ptr<ArchiveBody> body = ArchiveBody::Open(
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/" + archiveName);
    if (!body) {
        emit logMessage(QString::fromUtf8("压缩文件打开失败"));
        emit logUpload(false);
        return;
    }

    if (!networkManager) {
        try {
            networkManager = new QNetworkAccessManager;
            // The proxy, if any, by the library's one rule (upload_proxy.h),
            // not by Qt's defaults, which differ between versions.
            networkManager->setProxyFactory(new UploadProxyFactory);
        } catch (...) {
            networkManager = nullptr; // reported below as an upload that got no reply
        }
    }
    QNetworkReply* reply = networkManager ? networkManager->put(request, body.get()) : nullptr;
    if (!reply) {
        body.reset(); // closed before the signals: a slot may pack a new archive
        emit logMessage(QString::fromUtf8("上传文件失败"));
        emit logUpload(false);
        return;
    }
    // The file lives exactly as long as its reply, however that ends: deleted
    // once it finished, or with the manager while still in flight.
    const qint64 bodySize = body->size();
    body.release()->setParent(reply);
    // The same rule that chose the proxy for the request tells whether there is one.
    const QList<QNetworkProxy> proxies = UploadProxyFactory().queryProxy(QNetworkProxyQuery(target.url));
    const bool viaProxy = !proxies.isEmpty() && proxies.first().type() != QNetworkProxy::NoProxy;
    UploadWatch::Attach(reply, bodySize, viaProxy);
    currentReply = reply;
    // Queued: the reply finishes from inside its own abort() as well, and a
    // receiver of the signals may delete this uploader, the manager and the
    // reply with it, which must not happen while the reply is still at work.
    connect(reply, SIGNAL(finished()), this, SLOT(OnHttpFinished()), Qt::QueuedConnection);
}

void LogUploadImp::OnHttpFinished()
{
    // The reply that finished, not the newest one: while a later upload is
    // still running, its code is NoError whatever happened to this one.
    QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        reply = currentReply;
    if (!reply)
        return;
    const int code = UploadOutcome(*reply);

    // A finished reply still holds the open archive; let both go now rather
    // than with the manager. Done before emitting, since a receiver of the
    // signals may delete this uploader.
    if (reply == currentReply)
        currentReply = nullptr;
    reply->deleteLater();
    // The answer Qt left unread must not be taken for a later upload's: that
    // one goes out through a new manager, on a connection of its own. The
    // old one stays owned by the uploader until it is deleted.
    if (EndedAtInterimAnswer(*reply) && reply->manager() == networkManager) {
        networkManager->setParent(this);
        DeleteWhenIdle(networkManager);
        networkManager = nullptr;
    }

    if (code == QNetworkReply::NoError) {
        emit logUpload(true);
        return;
    }
    emit logMessage(FailedWithCode(code));
    emit logUpload(false);
}
