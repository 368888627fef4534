#include "uploader_run.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <memory>

namespace {

double Seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

StageOutcome Cancelled()
{
    StageOutcome outcome;
    outcome.result = LogUploadResult(LogUploadResult::Cancelled);
    return outcome;
}

}

UploaderRun::UploaderRun()
{
    // Packing reports from its own thread: queued to this one, in order,
    // and all before the thread's end is.
    QObject::connect(&uploader_, &LogUploader::packingProgress, &context_, [this](qint64 done, qint64 total) {
        if (packingProgress_)
            packingProgress_(done, total);
    });
    QObject::connect(&uploader_, &LogUploader::uploadProgress, &context_, [this](qint64 done, qint64 total) {
        if (uploadProgress_)
            uploadProgress_(done, total);
    });
    cancelAgain_.setInterval(100);
    QObject::connect(&cancelAgain_, &QTimer::timeout, &context_, [this] { uploader_.cancel(); });
}

void UploaderRun::setUploadParams(const QString& keyId, const QString& secret, const QString& host,
                                  const QString& bucket)
{
    uploader_.setAccessKey(keyId, secret);
    uploader_.setHost(host);
    if (!bucket.isEmpty())
        uploader_.setBucket(bucket);
}

QUrl UploaderRun::uploadUrl(const QString& objectName) const
{
    return uploader_.uploadUrl(objectName);
}

StageOutcome UploaderRun::pack()
{
    if (cancelled_)
        return Cancelled();
    QElapsedTimer timer;
    timer.start();
    StageOutcome outcome;
    const std::unique_ptr<QThread> thread(QThread::create([this, &outcome] { outcome.result = uploader_.pack(); }));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    packing_ = true;
    thread->start();
    if (thread->isRunning() || thread->isFinished())
        loop.exec();
    else
        outcome.result = LogUploadResult(LogUploadResult::OutOfResources); // no thread could be started
    thread->wait();
    packing_ = false;
    cancelAgain_.stop();
    outcome.seconds = Seconds(timer);
    return outcome;
}

StageOutcome UploaderRun::upload(const QString& objectName)
{
    if (cancelled_)
        return Cancelled();
    QElapsedTimer timer;
    timer.start();
    StageOutcome outcome;
    bool finished = false;
    QEventLoop loop;
    const QMetaObject::Connection connection = QObject::connect(
        &uploader_, &LogUploader::finished, &loop, [&](const LogUploadResult& result) {
            outcome.result = result;
            finished = true;
            loop.quit();
        });
    uploader_.upload(objectName);
    // A failure found before anything is sent has come from inside the call.
    if (!finished)
        loop.exec();
    QObject::disconnect(connection);
    outcome.seconds = Seconds(timer);
    return outcome;
}

void UploaderRun::cancel()
{
    cancelled_ = true;
    uploader_.cancel();
    if (packing_)
        cancelAgain_.start();
}
