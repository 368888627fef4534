// Ctrl-C (SIGINT) and SIGTERM cancel what runs: the program exits with 130,
// the receiver stores nothing, and nothing is left in the data directory
// but what was there before. Each signal is sent once the program is seen
// to be in the stage: the receiver reports the body paused, or the program
// has printed the data directory while another packer holds the lock.
#include "cliprocess.h"
#include "common/receiver.h"
#include "common/testdatadir.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <csignal>

namespace {

const QString kSecretVariable = QStringLiteral("LOGUPLOAD_ACCESS_KEY_SECRET");

// Far more than the sockets' buffers hold, so that the upload is still
// sending when the receiver stops reading.
constexpr int kDumpBytes = 32 << 20;
constexpr qint64 kPauseAfter = 1 << 20;

void FillDataDir(const TestDataDir& data)
{
    data.writeFile(QStringLiteral("log/app.log"), "started\n");
    data.writeFile(QStringLiteral("database/app.db"), "rows");
    QByteArray noise(kDumpBytes, Qt::Uninitialized);
    QRandomGenerator generator(11);
    generator.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    data.writeFile(QStringLiteral("dump/crash.dmp"), noise);
}

// The files of the data directory, hidden ones too, folders left out.
QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

bool WaitForLine(QProcess* process, const QString& start)
{
    while (true) {
        while (process->canReadLine()) {
            if (QString::fromUtf8(process->readLine()).startsWith(start))
                return true;
        }
        if (!process->waitForReadyRead(60000))
            return false;
    }
}

}

class CliInterruptTest : public QObject
{
    Q_OBJECT
private slots:
    void interruptCancelsTheUpload_data();
    void interruptCancelsTheUpload();
    void interruptCancelsThePacking_data();
    void interruptCancelsThePacking();
};

void CliInterruptTest::interruptCancelsTheUpload_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("json");
    QTest::newRow("upload, Ctrl-C") << "upload" << SIGINT << false;
    QTest::newRow("upload, SIGTERM") << "upload" << SIGTERM << false;
    QTest::newRow("send, Ctrl-C, --json") << "send" << SIGINT << true;
}

void CliInterruptTest::interruptCancelsTheUpload()
{
    QFETCH(QString, command);
    QFETCH(int, signal);
    QFETCH(bool, json);

    TestDataDir data;
    QVERIFY(data.isValid());
    FillDataDir(data);
    if (command == QLatin1String("upload"))
        QCOMPARE(RunCli(TestAppArgs() << "pack").exitCode, 0);
    Receiver::Options options;
    options.pauseAfter = kPauseAfter;
    Receiver receiver(options);
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    QStringList args = TestAppArgs() << command << "--host" << receiver.host() << "--key-id" << options.keyId
                                     << "i.zip";
    if (json)
        args << QStringLiteral("--json");

    QProcess cli;
    QVERIFY(StartCli(&cli, args, {{kSecretVariable, options.secret}}));
    QVERIFY(receiver.waitFor(QStringLiteral("paused"), 1, 60000));
    QCOMPARE(::kill(pid_t(cli.processId()), signal), 0);
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 130);
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    if (json) {
        const QJsonObject root = QJsonDocument::fromJson(out.toUtf8()).object();
        QCOMPARE(root.value("exitStatus").toInt(), 130);
        QCOMPARE(root.value("pack").toObject().value("ok").toBool(), true);
        const QJsonObject result = root.value("upload").toObject().value("result").toObject();
        QCOMPARE(result.value("code").toString(), QStringLiteral("Cancelled"));
        QCOMPARE(result.value("text").toString(), QStringLiteral("Cancelled: the diagnostics were not sent."));
    } else {
        QVERIFY2(err.startsWith(QStringLiteral("Upload cancelled after ")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("\n  Cancelled: the diagnostics were not sent.\n")), qPrintable(err));
        QVERIFY2(!out.contains(QStringLiteral("Uploaded")), qPrintable(out));
    }

    // The receiver, let go on, finds the body cut short and drops it.
    receiver.resume();
    QVERIFY(receiver.waitFor(QStringLiteral("incomplete"), 1, 60000));
    QCOMPARE(receiver.events(QStringLiteral("stored")).size(), 0);
    QCOMPARE(receiver.objectNames(), QStringList());
    QCOMPARE(FilesIn(data.path()), QStringList{"log_upload.zip"});
}

void CliInterruptTest::interruptCancelsThePacking_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl-C") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

// While another packer holds the data directory, packing waits for it; an
// interrupt ends the wait, and nothing is packed.
void CliInterruptTest::interruptCancelsThePacking()
{
    QFETCH(int, signal);

    TestDataDir data;
    QVERIFY(data.isValid());
    data.writeFile(QStringLiteral("log/app.log"), "started\n");
    data.writeFile(QStringLiteral("database/app.db"), "rows");
    QLockFile otherPacker(data.path() + "/log_upload.zip.lock");
    QVERIFY(otherPacker.tryLock(0));

    QProcess cli;
    QVERIFY(StartCli(&cli, TestAppArgs() << "pack"));
    QVERIFY(WaitForLine(&cli, QStringLiteral("Data directory: ")));
    QCOMPARE(::kill(pid_t(cli.processId()), signal), 0);
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 130);
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(err.startsWith(QStringLiteral("Packing cancelled after "))
                 && err.contains(QStringLiteral("\n  Cancelled: the diagnostics were not sent.\n")),
             qPrintable(err));
    otherPacker.unlock();
    QCOMPARE(FilesIn(data.path()), QStringList());
}

QTEST_GUILESS_MAIN(CliInterruptTest)
#include "tst_cli_interrupt.moc"
