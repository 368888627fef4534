#include "captureserver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

CaptureServer::CaptureServer(const QStringList& extraArgs)
    : extraArgs_(extraArgs)
{
    addKey(keyId(), secret());
}

CaptureServer::CaptureServer(const QString& script, const QStringList& extraArgs)
    : CaptureServer(extraArgs)
{
    script_ = script;
}

CaptureServer::~CaptureServer()
{
    // Its standard input closing ends it; kill it if that is not enough.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000))
        process_.kill();
}

QString CaptureServer::keyId()
{
    return QStringLiteral("capture-key-id");
}

QString CaptureServer::secret()
{
    return QStringLiteral("capture-key-secret");
}

void CaptureServer::addKey(const QString& keyId, const QString& secret)
{
    keys_.insert(keyId, secret);
}

bool CaptureServer::start()
{
    QFile keys(keysDir_.filePath(QStringLiteral("keys")));
    if (!keysDir_.isValid() || !keys.open(QIODevice::WriteOnly)
        || keys.write(QJsonDocument(keys_).toJson()) < 0) {
        error_ = QStringLiteral("cannot write the keys file");
        return false;
    }
    keys.close();
    if (!process_.start(QStringLiteral(TEST_PYTHON),
                        QStringList{QStringLiteral(TEST_REPO_DIR "/tests/upload/") + script_,
                                    QStringLiteral("--keys-file"), hostPath(keys.fileName())}
                            + extraArgs_)) {
        error_ = process_.errorString();
        return false;
    }
    const QDeadlineTimer deadline(20000);
    while (listening_.isEmpty()) {
        if (!process_.waitForReadyRead(int(deadline.remainingTime()))) {
            error_ = QStringLiteral("the capture server did not start listening");
            return false;
        }
        take();
    }
    return true;
}

QString CaptureServer::errorString() const
{
    return error_;
}

quint16 CaptureServer::port() const
{
    return quint16(listening_.value("port").toInt());
}

bool CaptureServer::listensOnIpv6() const
{
    return listening_.value("ipv6").toBool();
}

QList<int> CaptureServer::alsoPorts() const
{
    QList<int> ports;
    for (const QJsonValue& port : listening_.value("also").toArray())
        ports << port.toInt();
    return ports;
}

qint64 CaptureServer::readStepBytes() const
{
    return qint64(listening_.value("read_step_bytes").toDouble());
}

QList<QJsonObject> CaptureServer::events(const QString& kind)
{
    while (process_.waitForReadyRead(0)) {
    }
    take();
    QList<QJsonObject> matching;
    for (const QJsonObject& event : seen_) {
        if (event.value("event").toString() == kind)
            matching << event;
    }
    return matching;
}

void CaptureServer::take()
{
    partial_ += process_.readAllStandardOutput();
    for (int end = partial_.indexOf('\n'); end >= 0; end = partial_.indexOf('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(partial_.left(end)).object();
        partial_.remove(0, end + 1);
        if (event.value("event").toString() == QLatin1String("listening"))
            listening_ = event;
        else
            seen_ << event;
    }
}
