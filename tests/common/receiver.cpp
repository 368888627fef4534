#include "receiver.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QEventLoop>
#include <QTimer>

Receiver::Receiver(const Options& options)
    : options_(options)
{
}

Receiver::Receiver()
    : Receiver(Options())
{
}

Receiver::~Receiver()
{
    process_.kill();
}

bool Receiver::start()
{
    if (!store_.isValid() || !config_.isValid()) {
        error_ = QStringLiteral("no temporary folder for the store");
        return false;
    }
    const QString keysFile = config_.filePath(QStringLiteral("keys"));
    QFile keys(keysFile);
    if (!keys.open(QIODevice::WriteOnly)
        || keys.write((options_.keyId + ":" + options_.secret + "\n").toUtf8()) < 0) {
        error_ = QStringLiteral("cannot write the keys file");
        return false;
    }
    keys.close();
    QStringList args{QStringLiteral(TEST_REPO_DIR "/tools/oss_receiver.py"),
                     QStringLiteral("--port"), QStringLiteral("0"),
                     QStringLiteral("--store"), hostPath(store_.path()),
                     QStringLiteral("--bucket"), options_.bucket,
                     QStringLiteral("--keys-file"), hostPath(keysFile),
                     QStringLiteral("--until-stdin-closes")};
    for (const QString& bucket : options_.moreBuckets)
        args << QStringLiteral("--bucket") << bucket;
    if (!options_.domain.isEmpty())
        args << QStringLiteral("--domain") << options_.domain;
    if (options_.anyBucket)
        args << QStringLiteral("--any-bucket");
    if (!options_.pathPrefix.isEmpty())
        args << QStringLiteral("--path-prefix") << options_.pathPrefix;
    if (options_.status)
        args << QStringLiteral("--status") << QString::number(options_.status);
    if (options_.dropAfter >= 0)
        args << QStringLiteral("--drop-after") << QString::number(options_.dropAfter);
    if (options_.dropCount >= 0)
        args << QStringLiteral("--drop-count") << QString::number(options_.dropCount);
    if (options_.pauseAfter >= 0)
        args << QStringLiteral("--pause-after") << QString::number(options_.pauseAfter);
    if (!options_.tlsCert.isEmpty())
        args << QStringLiteral("--tls") << hostPath(options_.tlsCert) << hostPath(options_.tlsKey);
    if (options_.clockOffset != 0)
        args << QStringLiteral("--clock-offset") << QString::number(options_.clockOffset);
    if (!options_.tlsMax.isEmpty())
        args << QStringLiteral("--tls-max") << options_.tlsMax;

    if (!process_.start(QStringLiteral(TEST_PYTHON), args)) {
        error_ = process_.errorString();
        return false;
    }
    const QDeadlineTimer deadline(20000);
    while (events(QStringLiteral("listening")).isEmpty()) {
        if (deadline.hasExpired() || !process_.waitForReadyRead(int(deadline.remainingTime()))) {
            error_ = QStringLiteral("the receiver did not report its port");
            return false;
        }
    }
    port_ = quint16(events(QStringLiteral("listening")).first().value("port").toInt());
    return port_ != 0;
}

QString Receiver::errorString() const
{
    return error_;
}

quint16 Receiver::port() const
{
    return port_;
}

QString Receiver::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port_) + options_.pathPrefix;
}

const Receiver::Options& Receiver::options() const
{
    return options_;
}

void Receiver::resume()
{
    process_.write("resume\n");
}

QByteArray Receiver::object(const QString& name) const
{
    // An empty object is still there: readHostFile tells it from a missing one.
    return name.isEmpty() ? QByteArray() : readHostFile(hostPath(store_.path()) + "/" + name);
}

QStringList Receiver::objectNames() const
{
    QStringList names;
    QDirIterator it(store_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << it.next().mid(store_.path().size() + 1);
    names.sort();
    return names;
}

void Receiver::readEvents()
{
    // Take what the pipe holds now, not only what the event loop has read:
    // the receiver prints an event before it answers the request.
    while (process_.waitForReadyRead(0)) {
    }
    pending_ += process_.readAllStandardOutput();
    int end;
    while ((end = pending_.indexOf('\n')) >= 0) {
        const QByteArray line = pending_.left(end);
        pending_.remove(0, end + 1);
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            events_ << doc.object();
        else
            qWarning("receiver: %s", line.constData());
    }
}

QList<QJsonObject> Receiver::events()
{
    readEvents();
    return events_;
}

QList<QJsonObject> Receiver::events(const QString& kind)
{
    QList<QJsonObject> matching;
    for (const QJsonObject& e : events())
        if (e.value("event").toString() == kind)
            matching << e;
    return matching;
}

bool Receiver::waitFor(const QString& kind, int count, int timeoutMs)
{
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    QObject::connect(&process_, &HostProcess::readyReadStandardOutput, &loop, [&] {
        if (events(kind).size() >= count)
            loop.quit();
    });
    if (events(kind).size() < count)
        loop.exec();
    return events(kind).size() >= count;
}
