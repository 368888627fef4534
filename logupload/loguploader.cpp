#include "loguploader.h"

#include "archive_body.h"
#include "bucket_name.h"
#include "idle_manager.h"
#include "log_packing.h"
#include "progress_pace.h"
#include "request_transport.h"
#include "result_making.h"
#include "signing.h"
#include "upload_answer.h"
#include "upload_request.h"
#include "upload_url.h"

#include <brevak/brevakcontrol.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>

namespace {

const char kArchiveName[] = "log_upload.zip";

QString ArchivePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/" + kArchiveName;
}

// Registered once, so that results travel through queued connections.
int RegisterResultType()
{
    static const int id = qRegisterMetaType<LogUploadResult>();
    return id;
}

// The application's name as the first part of an object name: one path
// segment that no step of the request rewrites.
QString ObjectNamePrefix(const QString& application)
{
    QString prefix;
    for (const QChar c : application) {
        const bool kept = c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')
                          || c == QLatin1Char('.') || c == QLatin1Char(' ');
        prefix += kept ? c : QLatin1Char('_');
    }
    if (prefix.isEmpty())
        return QStringLiteral("application");
    if (prefix.startsWith(QLatin1Char('.')))
        prefix.prepend(QLatin1Char('_'));
    return prefix;
}

}

// One packing's link to the archive library: it passes progress on at the
// uploader's pace, from the packing thread, and can be cancelled from any.
class PackingControl : public BrevakControl
{
public:
    explicit PackingControl(LogUploader* uploader)
        : uploader_(uploader)
    {
    }

    // Once packed: the report that reaches the total, if it has not come.
    void reportWhole()
    {
        if (total_ >= 0 && pace_.due(total_, total_))
            Q_EMIT uploader_->packingProgress(total_, total_);
    }

protected:
    void progress(qint64 bytesRead, qint64 bytesTotal) override
    {
        total_ = bytesTotal;
        if (pace_.due(bytesRead, bytesTotal))
            Q_EMIT uploader_->packingProgress(bytesRead, bytesTotal);
    }

private:
    LogUploader* uploader_;
    ProgressPace pace_;
    qint64 total_ = -1;
};

// The thread that send() packs on; it ends with the packing.
class PackingThread : public QThread
{
public:
    explicit PackingThread(std::function<void()> work)
        : work_(std::move(work))
    {
    }

protected:
    void run() override { work_(); }

private:
    std::function<void()> work_;
};

class LogUploaderPrivate
{
public:
    explicit LogUploaderPrivate(LogUploader* q)
        : q(q)
        , bucket(QString::fromLatin1(kDefaultBucket))
    {
    }

    // Makes control the one of the packing that runs, unless one runs:
    // under the lock that cancel() takes, so that no cancel() after this
    // misses it.
    bool beginPacking(PackingControl* control);
    void endPacking();
    // Packs with the control that beginPacking() took.
    LogUploadResult packWith(PackingControl* control);
    void startUpload(const QString& objectName);
    void uploadFinished(QNetworkReply* reply);
    void packedForSending(const QString& objectName);
    void cancelUpload();
    void finishRun(const LogUploadResult& result);
    // Ends what runs without a word: the uploader is going.
    void stopSilently();

    LogUploader* q;
    QString accessKeyId;
    QString accessKeySecret;
    QString host;
    QString bucket;

    // Owned; made by the first upload that gets as far as sending.
    QNetworkAccessManager* manager = nullptr;
    QPointer<QNetworkReply> reply;
    qint64 replyBodySize = 0;
    ProgressPace uploadPace;
    bool replyCancelled = false;

    // An upload() or send() that has yet to end with finished().
    bool running = false;
    // Set by cancel(), from any thread; each run starts with it clear.
    std::atomic<bool> cancelRequested{false};

    // One packing at a time, whether pack()'s or send()'s: the control of
    // the one that runs, null when none does.
    QMutex controlLock;
    PackingControl* control = nullptr;
    QWaitCondition packingEnded;

    // send()'s packing: its thread, control and result.
    QThread* packingThread = nullptr;
    std::unique_ptr<PackingControl> sendControl;
    LogUploadResult sendPacking;
};

bool LogUploaderPrivate::beginPacking(PackingControl* control)
{
    QMutexLocker locker(&controlLock);
    if (this->control)
        return false;
    this->control = control;
    return true;
}

void LogUploaderPrivate::endPacking()
{
    QMutexLocker locker(&controlLock);
    control = nullptr;
    packingEnded.wakeAll();
}

LogUploadResult LogUploaderPrivate::packWith(PackingControl* control)
{
    const LogPacking packed = PackDataDirectory(QString::fromLatin1(kArchiveName), control);
    if (packed.outcome == LogPacking::Packed)
        control->reportWhole();
    endPacking();
    return PackingResult(packed);
}

void LogUploaderPrivate::finishRun(const LogUploadResult& result)
{
    running = false;
    Q_EMIT q->finished(result);
}

void LogUploaderPrivate::startUpload(const QString& objectName)
{
    if (cancelRequested) {
        finishRun(LogUploadResult(LogUploadResult::Cancelled));
        return;
    }
    const SignedUpload upload = MakeSignedUpload(host, accessKeyId, accessKeySecret, bucket, objectName,
                                                 kUploadInactivityLimitMs);
    if (upload.refusal != UploadRefusal::None) {
        finishRun(RefusalResult(upload.refusal));
        return;
    }
    // The archive as it stands now goes out, streamed from the file opened
    // here: a new archive put in place later is another file.
    const QString path = ArchivePath();
    std::unique_ptr<ArchiveBody> body = ArchiveBody::Open(path);
    if (!body) {
        finishRun(LogUploadResult(QFileInfo::exists(path) ? LogUploadResult::ArchiveUnreadable
                                                          : LogUploadResult::NoArchive));
        return;
    }
    const qint64 size = body->size();
    if (!manager)
        manager = MakeUploadManager();
    QNetworkReply* started = StartUpload(manager, upload.request, std::move(body));
    if (!started) {
        finishRun(UnstartedResult());
        return;
    }
    reply = started;
    replyBodySize = size;
    replyCancelled = false;
    uploadPace = ProgressPace();
    if (uploadPace.due(0, size))
        Q_EMIT q->uploadProgress(0, size);
    QObject::connect(started, &QNetworkReply::uploadProgress, q, [this](qint64 sent, qint64) {
        // Qt may tell of the body again from its start when it sends the
        // request once more; what is shown never goes back.
        if (uploadPace.due(sent, replyBodySize))
            Q_EMIT q->uploadProgress(sent, replyBodySize);
    });
    // Queued: the reply finishes from inside its own abort() as well, and a
    // receiver of finished() may delete the uploader, which must not happen
    // while the reply is still at work.
    QObject::connect(started, &QNetworkReply::finished, q, [this, started] { uploadFinished(started); },
                     Qt::QueuedConnection);
}

void LogUploaderPrivate::uploadFinished(QNetworkReply* finishedReply)
{
    const LogUploadResult result = AnswerResult(*finishedReply, replyCancelled);
    if (result.isSuccess() && uploadPace.due(replyBodySize, replyBodySize))
        Q_EMIT q->uploadProgress(replyBodySize, replyBodySize);
    reply = nullptr;
    finishedReply->deleteLater();
    // The answer Qt left unread must not be taken for a later upload's: that
    // one goes out through a new manager, on a connection of its own.
    if (EndedAtInterimAnswer(*finishedReply) && finishedReply->manager() == manager) {
        DeleteWhenIdle(manager);
        manager = nullptr;
    }
    finishRun(result);
}

void LogUploaderPrivate::packedForSending(const QString& objectName)
{
    packingThread->wait();
    delete packingThread;
    packingThread = nullptr;
    sendControl.reset();
    if (!sendPacking.isSuccess()) {
        finishRun(sendPacking);
        return;
    }
    startUpload(objectName);
}

void LogUploaderPrivate::cancelUpload()
{
    if (!reply || !reply->isRunning())
        return;
    replyCancelled = true;
    reply->abort();
}

void LogUploaderPrivate::stopSilently()
{
    {
        // Also a pack() on another thread: it touches the uploader until
        // it has let its control go.
        QMutexLocker locker(&controlLock);
        if (control)
            control->cancel();
        while (control)
            packingEnded.wait(&controlLock);
    }
    if (packingThread) {
        packingThread->wait();
        delete packingThread;
        packingThread = nullptr;
    }
    if (reply) {
        QObject::disconnect(reply, nullptr, q, nullptr);
        reply->abort();
    }
    // Deleting the manager deletes every reply it still owns.
    delete manager;
    manager = nullptr;
}

LogUploader::LogUploader(QObject* parent)
    : QObject(parent)
    , d_ptr(new LogUploaderPrivate(this))
{
    RegisterResultType();
}

LogUploader::~LogUploader()
{
    Q_D(LogUploader);
    d->stopSilently();
}

void LogUploader::setAccessKey(const QString& accessKeyId, const QString& accessKeySecret)
{
    Q_D(LogUploader);
    d->accessKeyId = accessKeyId;
    d->accessKeySecret = accessKeySecret;
}

QString LogUploader::accessKeyId() const
{
    Q_D(const LogUploader);
    return d->accessKeyId;
}

void LogUploader::setHost(const QString& host)
{
    Q_D(LogUploader);
    d->host = host;
}

QString LogUploader::host() const
{
    Q_D(const LogUploader);
    return d->host;
}

void LogUploader::setBucket(const QString& bucket)
{
    Q_D(LogUploader);
    d->bucket = bucket;
}

QString LogUploader::bucket() const
{
    Q_D(const LogUploader);
    return d->bucket;
}

QString LogUploader::defaultBucket()
{
    return QString::fromLatin1(kDefaultBucket);
}

QUrl LogUploader::uploadUrl(const QString& objectName) const
{
    Q_D(const LogUploader);
    if (!IsValidBucketName(d->bucket))
        return QUrl();
    return MakeUploadTarget(d->host, d->accessKeyId, objectName).url;
}

LogUploadResult LogUploader::pack()
{
    Q_D(LogUploader);
    PackingControl control(this);
    if (!d->beginPacking(&control))
        return LogUploadResult(LogUploadResult::Busy);
    return d->packWith(&control);
}

void LogUploader::upload(const QString& objectName)
{
    Q_D(LogUploader);
    if (QThread::currentThread() != thread()) {
        Q_EMIT finished(RefusalResult(UploadRefusal::OtherThread));
        return;
    }
    if (d->running) {
        Q_EMIT finished(LogUploadResult(LogUploadResult::Busy));
        return;
    }
    d->running = true;
    d->cancelRequested = false;
    d->startUpload(objectName);
}

void LogUploader::send(const QString& objectName)
{
    Q_D(LogUploader);
    if (QThread::currentThread() != thread()) {
        Q_EMIT finished(RefusalResult(UploadRefusal::OtherThread));
        return;
    }
    // Taken before the thread starts, so that a cancel() right after this
    // call reaches the packing.
    std::unique_ptr<PackingControl> control(new PackingControl(this));
    if (d->running || !d->beginPacking(control.get())) {
        Q_EMIT finished(LogUploadResult(LogUploadResult::Busy));
        return;
    }
    d->running = true;
    d->cancelRequested = false;
    d->sendControl = std::move(control);
    PackingControl* sendControl = d->sendControl.get();
    d->packingThread = new PackingThread([d, sendControl] { d->sendPacking = d->packWith(sendControl); });
    connect(d->packingThread, &QThread::finished, this, [d, objectName] { d->packedForSending(objectName); },
            Qt::QueuedConnection);
    d->packingThread->start();
    // A thread the system would not start neither runs nor has finished.
    if (!d->packingThread->isRunning() && !d->packingThread->isFinished()) {
        delete d->packingThread;
        d->packingThread = nullptr;
        d->endPacking();
        d->sendControl.reset();
        d->finishRun(LogUploadResult(LogUploadResult::OutOfResources));
    }
}

void LogUploader::cancel()
{
    Q_D(LogUploader);
    d->cancelRequested = true;
    {
        QMutexLocker locker(&d->controlLock);
        if (d->control)
            d->control->cancel();
    }
    // The reply belongs to the uploader's thread.
    if (QThread::currentThread() == thread())
        d->cancelUpload();
    else
        QMetaObject::invokeMethod(this, [d] { d->cancelUpload(); }, Qt::QueuedConnection);
}

bool LogUploader::isRunning() const
{
    Q_D(const LogUploader);
    return d->running;
}

QString LogUploader::uniqueObjectName(const QString& application)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString random =
        QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, QLatin1Char('0'));
    const QString name = application.isEmpty() ? QCoreApplication::applicationName() : application;
    return ObjectNamePrefix(name) + "/" + stamp + "-" + random + ".zip";
}
