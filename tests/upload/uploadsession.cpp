#include "uploadsession.h"

#include "common/receiver.h"

#include <QEventLoop>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QVector>

UploadSession::UploadSession()
    : seen_(std::make_shared<QStringList>())
    , uploader_(static_cast<LogUploadImp*>(LogUpload::CreateInstance()))
{
    // The list is shared with the lambdas, so it outlives the uploader.
    std::shared_ptr<QStringList> seen = seen_;
    QObject::connect(uploader_.get(), &LogUpload::logMessage,
                     [seen](const QString& text) { *seen << "logMessage:" + text; });
    QObject::connect(uploader_.get(), &LogUpload::logUpload, [seen](bool success) {
        *seen << QStringLiteral("logUpload:") + (success ? "true" : "false");
    });
}

LogUploadImp* UploadSession::uploader() const
{
    return uploader_.get();
}

void UploadSession::useReceiver(const Receiver& receiver)
{
    useReceiver(receiver, receiver.options().keyId, receiver.options().secret);
}

void UploadSession::useReceiver(const Receiver& receiver, const QString& keyId, const QString& secret)
{
    uploader_->SetUploadParams(keyId, secret, receiver.host());
}

QStringList UploadSession::signalsSeen() const
{
    return *seen_;
}

int UploadSession::outcomes() const
{
    return int(seen_->filter(QRegularExpression("^logUpload:")).size());
}

bool UploadSession::waitForOutcomes(int count, int timeoutMs) const
{
    // A real event loop, not a polling wait: the upload moves on every turn.
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    QObject::connect(uploader_.get(), &LogUpload::logUpload, &loop, [&] {
        if (outcomes() >= count)
            loop.quit();
    });
    if (outcomes() < count)
        loop.exec();
    return outcomes() >= count;
}

void UploadSession::deleteUploader()
{
    uploader_.reset();
}

QString UploadSession::failure(int code)
{
    return QString::fromUtf8("logMessage:上传文件失败 code:") + QString::number(code);
}

QStringList UploadSession::reported(int code)
{
    if (code == 0)
        return {QStringLiteral("logUpload:true")};
    return {failure(code), QStringLiteral("logUpload:false")};
}

QByteArray randomBytes(int size, quint32 seed)
{
    QVector<quint32> words((size + 3) / 4);
    QRandomGenerator(seed).fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.constData()), size);
}
