// The Windows build, tested under Wine on the build machine: its paths are
// the Unix ones that Wine gives for the Windows ones, and its programs run
// through the bridge that scripts/mingw/wine-run.sh starts beside the test.
#include "buildmachine.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <windows.h>

QString hostPath(const QString& path)
{
    // Wine's own export; a Windows path on Windows itself.
    using UnixName = char*(CDECL*)(LPCWSTR);
    static const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName)
        return path;
    char* name = unixName(reinterpret_cast<LPCWSTR>(QString(path).replace('/', '\\').utf16()));
    if (!name)
        return path;
    const QString result = QString::fromUtf8(name);
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

QByteArray readHostFile(const QString& path)
{
    HostProcess cat;
    if (!cat.start(QStringLiteral("cat"), {QStringLiteral("--"), path}) || !cat.waitForFinished(60000)
        || cat.exitCode() != 0)
        return QByteArray();
    const QByteArray content = cat.readAllStandardOutput();
    return content.isNull() ? QByteArray("") : content;
}

struct HostProcess::Impl
{
    QTcpSocket bridge;
    QByteArray pending;  // of the bridge's messages, the part of a line
    QByteArray output;
    qint64 received = 0;  // bytes of stdout in all
    QMap<QString, QString> environment;
    bool merged = false;
    bool running = false;
    bool ended = false;
    int exitCode = -1;
    QString error;

    void send(const QJsonObject& message)
    {
        bridge.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
        bridge.waitForBytesWritten(5000);
    }

    // Takes the messages that have come; true when stdout grew.
    bool take()
    {
        pending += bridge.readAll();
        bool grew = false;
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QJsonObject message = QJsonDocument::fromJson(pending.left(end)).object();
            pending.remove(0, end + 1);
            if (message.contains("out")) {
                const QByteArray piece = QByteArray::fromBase64(message.value("out").toString().toLatin1());
                output += piece;
                received += piece.size();
                grew = true;
            } else if (message.contains("exit")) {
                exitCode = message.value("exit").toInt();
                if (exitCode < 0)
                    exitCode = -1;
                running = false;
                ended = true;
            }
        }
        return grew;
    }

    // Waits for more from the bridge until `done` holds.
    template <typename Done>
    bool waitUntil(int msecs, Done done)
    {
        const QDeadlineTimer deadline(msecs);
        while (!done()) {
            if (bridge.state() != QAbstractSocket::ConnectedState
                || !bridge.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 0))))
                return done();
        }
        return true;
    }
};

HostProcess::HostProcess(QObject* parent)
    : QObject(parent)
    , d(new Impl)
{
    // Once it runs; until then start() reads the bridge's answer itself.
    connect(&d->bridge, &QTcpSocket::readyRead, this, [this] {
        if (d->running && d->take())
            emit readyReadStandardOutput();
    });
}

HostProcess::~HostProcess()
{
    kill();
}

void HostProcess::setEnvironment(const QMap<QString, QString>& added)
{
    d->environment = added;
}

void HostProcess::setMergedChannels(bool merged)
{
    d->merged = merged;
}

bool HostProcess::start(const QString& program, const QStringList& args)
{
    const QStringList address = qEnvironmentVariable("LOGUPLOAD_HOST_BRIDGE").split(':');
    if (address.size() != 2) {
        d->error = QStringLiteral("LOGUPLOAD_HOST_BRIDGE is not set: run the test through scripts/mingw/wine-run.sh");
        return false;
    }
    d->bridge.connectToHost(address[0], quint16(address[1].toUInt()));
    if (!d->bridge.waitForConnected(10000)) {
        d->error = QStringLiteral("no bridge to the build machine: ") + d->bridge.errorString();
        return false;
    }
    QJsonObject environment;
    for (auto it = d->environment.begin(); it != d->environment.end(); ++it)
        environment.insert(it.key(), it.value());
    d->send({{"program", program}, {"args", QJsonArray::fromStringList(args)},
             {"env", environment}, {"merge", d->merged}});
    // The answer is the first line; what the program printed may follow it.
    const bool answered = d->waitUntil(10000, [this] {
        d->pending += d->bridge.readAll();
        return d->pending.contains('\n');
    });
    QJsonObject answer;
    if (answered) {
        const int end = d->pending.indexOf('\n');
        answer = QJsonDocument::fromJson(d->pending.left(end)).object();
        d->pending.remove(0, end + 1);
    }
    if (!answer.contains("started")) {
        d->error = answer.value("failed").toString(QStringLiteral("the bridge did not answer"));
        return false;
    }
    d->running = true;
    if (d->take())
        emit readyReadStandardOutput();
    return true;
}

QString HostProcess::errorString() const
{
    return d->error;
}

bool HostProcess::isRunning() const
{
    return d->running;
}

QByteArray HostProcess::readAllStandardOutput()
{
    d->take();
    const QByteArray out = d->output;
    d->output.clear();
    return out;
}

// As QProcess's: true when more came during the call.
bool HostProcess::waitForReadyRead(int msecs)
{
    const qint64 before = d->received;
    d->take();
    d->waitUntil(msecs, [&] {
        d->take();
        return d->received > before || d->ended;
    });
    return d->received > before;
}

void HostProcess::write(const QByteArray& bytes)
{
    d->send({{"in", QString::fromLatin1(bytes.toBase64())}});
}

void HostProcess::closeWriteChannel()
{
    d->send({{"close", true}});
}

bool HostProcess::waitForFinished(int msecs)
{
    return d->waitUntil(msecs, [this] {
        d->take();
        return d->ended;
    });
}

int HostProcess::exitCode() const
{
    return d->ended ? d->exitCode : -1;
}

void HostProcess::kill()
{
    if (!d->running)
        return;
    d->send({{"kill", true}});
    waitForFinished(5000);
    d->bridge.close();
}
