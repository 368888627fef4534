#ifndef TESTS_COMMON_BUILDMACHINE_H
#define TESTS_COMMON_BUILDMACHINE_H

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

// What a test reaches on the build machine itself, beside the code under
// test: the independent zip readers, the receiver and the other servers are
// the machine's own programs, and they name files by the machine's paths.
// A test of the Linux build runs there itself. One of the Windows build
// runs under Wine: it reaches the machine's programs through
// scripts/mingw/host-bridge.py, and the machine's paths are the Unix ones
// that Wine maps its Windows paths to (buildmachine_native.cpp,
// buildmachine_wine.cpp).

// `path` as the build machine's programs name it.
QString hostPath(const QString& path);

// The bytes of the build machine's file at `path` (one of its own paths),
// or a null array when there is none. Under Wine also when the name holds
// a character that Windows allows in none (such as "?").
QByteArray readHostFile(const QString& path);

// A program of the build machine, run for a test much as QProcess runs one.
class HostProcess : public QObject
{
    Q_OBJECT
public:
    explicit HostProcess(QObject* parent = nullptr);
    ~HostProcess() override;  // kills it if it still runs

    // Before start(): variables added to the machine's environment, and
    // whether stderr joins stdout (otherwise it goes to the test's own).
    void setEnvironment(const QMap<QString, QString>& added);
    void setMergedChannels(bool merged);

    // Starts `program` (looked for on the machine's PATH) and waits until
    // it runs; false, with errorString() saying why, if it does not.
    bool start(const QString& program, const QStringList& args);
    QString errorString() const;
    bool isRunning() const;

    QByteArray readAllStandardOutput();
    bool waitForReadyRead(int msecs);
    // To its stdin, before the call returns.
    void write(const QByteArray& bytes);
    void closeWriteChannel();
    bool waitForFinished(int msecs);
    // -1 when a signal ended it or it has not ended.
    int exitCode() const;
    void kill();

signals:
    void readyReadStandardOutput();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

#endif
