// The Linux build: the tests run on the build machine itself.
#include "buildmachine.h"

#include <QFile>
#include <QProcess>

QString hostPath(const QString& path)
{
    return path;
}

QByteArray readHostFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray content = file.readAll();
    return content.isNull() ? QByteArray("") : content;
}

struct HostProcess::Impl
{
    QProcess process;
};

HostProcess::HostProcess(QObject* parent)
    : QObject(parent)
    , d(new Impl)
{
    d->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&d->process, &QProcess::readyReadStandardOutput, this, &HostProcess::readyReadStandardOutput);
}

HostProcess::~HostProcess()
{
    kill();
}

void HostProcess::setEnvironment(const QMap<QString, QString>& added)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = added.begin(); it != added.end(); ++it)
        environment.insert(it.key(), it.value());
    d->process.setProcessEnvironment(environment);
}

void HostProcess::setMergedChannels(bool merged)
{
    d->process.setProcessChannelMode(merged ? QProcess::MergedChannels : QProcess::ForwardedErrorChannel);
}

bool HostProcess::start(const QString& program, const QStringList& args)
{
    d->process.start(program, args);
    return d->process.waitForStarted(10000);
}

QString HostProcess::errorString() const
{
    return d->process.errorString();
}

bool HostProcess::isRunning() const
{
    return d->process.state() != QProcess::NotRunning;
}

QByteArray HostProcess::readAllStandardOutput()
{
    return d->process.readAllStandardOutput();
}

bool HostProcess::waitForReadyRead(int msecs)
{
    return d->process.waitForReadyRead(msecs);
}

void HostProcess::write(const QByteArray& bytes)
{
    d->process.write(bytes);
    d->process.waitForBytesWritten(5000);
}

void HostProcess::closeWriteChannel()
{
    d->process.closeWriteChannel();
}

bool HostProcess::waitForFinished(int msecs)
{
    return d->process.waitForFinished(msecs);
}

int HostProcess::exitCode() const
{
    return d->process.state() == QProcess::NotRunning && d->process.exitStatus() == QProcess::NormalExit
               ? d->process.exitCode()
               : -1;
}

void HostProcess::kill()
{
    if (!isRunning())
        return;
    d->process.kill();
    d->process.waitForFinished(5000);
}
