#include "logupload_imp.h"

#include "archive_body.h"
#include "idle_manager.h"
#include "signing.h"
#include "upload_answer.h"
#include "upload_request.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QThread>

#include <memory>

namespace {

QString FailedWithCode(int code)
{
    return QString::fromUtf8("上传文件失败 code:") + QString::number(code, 10);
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
    const SignedUpload upload = MakeSignedUpload(host, accessKeyId, accessKeySecret,
                                                 QString::fromLatin1(kDefaultBucket), objectName,
                                                 inactivityLimitMs);
    if (upload.refusal != UploadRefusal::None) {
        emit logMessage(FailedWithCode(RefusalErrorCode(upload.refusal)));
        emit logUpload(false);
        return;
    }

    // The archive as it stands now goes out, streamed from the file opened
    // here: a new archive put in place later is another file.
    std::unique_ptr<ArchiveBody> body = ArchiveBody::Open(
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/" + archiveName);
    if (!body) {
        emit logMessage(QString::fromUtf8("压缩文件打开失败"));
        emit logUpload(false);
        return;
    }

    if (!networkManager)
        networkManager = MakeUploadManager(); // none: reported below as an upload that got no reply
    // The body is closed by then if the reply did not start: a slot may
    // pack a new archive.
    QNetworkReply* reply = StartUpload(networkManager, upload.request, std::move(body));
    if (!reply) {
        emit logMessage(QString::fromUtf8("上传文件失败"));
        emit logUpload(false);
        return;
    }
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
