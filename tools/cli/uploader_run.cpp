#include "uploader_run.h"

#include <logupload/logupload.h>

#include <QElapsedTimer>
#include <QEventLoop>

namespace {

double Seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

}

UploaderRun::UploaderRun()
    : uploader_(LogUpload::CreateInstance())
{
    if (!uploader_)
        return;
    QObject::connect(uploader_, &LogUpload::logMessage, [this](const QString& message) { messages_ << message; });
    QObject::connect(uploader_, &LogUpload::logUpload, [this](bool success) {
        uploadFinished_ = true;
        uploadSucceeded_ = success;
        if (waiting_)
            waiting_->quit();
    });
}

UploaderRun::~UploaderRun()
{
    delete uploader_;
}

bool UploaderRun::isValid() const
{
    return uploader_ != nullptr;
}

StageOutcome UploaderRun::pack()
{
    messages_.clear();
    QElapsedTimer timer;
    timer.start();
    StageOutcome outcome;
    outcome.ok = uploader_->ZipLogs();
    outcome.seconds = Seconds(timer);
    outcome.messages = messages_;
    return outcome;
}

void UploaderRun::setUploadParams(const QString& keyId, const QString& secret, const QString& host)
{
    uploader_->SetUploadParams(keyId, secret, host);
}

StageOutcome UploaderRun::upload(const QString& objectName)
{
    messages_.clear();
    uploadFinished_ = false;
    QElapsedTimer timer;
    timer.start();
    uploader_->UploadFile(objectName);
    // A failure found before sending has been signalled inside the call.
    if (!uploadFinished_) {
        QEventLoop loop;
        waiting_ = &loop;
        loop.exec();
        waiting_ = nullptr;
    }
    StageOutcome outcome;
    outcome.ok = uploadSucceeded_;
    outcome.seconds = Seconds(timer);
    outcome.messages = messages_;
    return outcome;
}
