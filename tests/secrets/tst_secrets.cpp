// The access key secret never shows in anything the library, the command-line
// host or the receiver prints or writes: the upload scenarios run with a
// recognisable secret, and every output and every file they wrote is
// searched for it, also base64- and hex-encoded.
#include "cli/cliprocess.h"
#include "common/testdatadir.h"

#include <logupload/logupload.h>

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QByteArray kSecret = "CANARY-7f3a9c-do-not-print-SECRET";
const QByteArray kWrongSecret = "CANARY-0b5e21-wrong-one-SECRET";
const QString kKeyId = QStringLiteral("canary-key-id");

// Qt messages of this process, gathered while a library scenario runs.
QStringList qtMessages;

void gatherMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    qtMessages << text;
}

// The local object-storage receiver, with its output kept whole.
class ReceiverProcess
{
public:
    // The key pair goes into a file in `keysDir`, which no search covers.
    ReceiverProcess(const QString& store, const QString& keysDir, const QStringList& options)
    {
        QFile keys(keysDir + "/keys");
        if (!keys.open(QIODevice::WriteOnly) || keys.write(kKeyId.toUtf8() + ":" + kSecret + "\n") <= 0)
            qFatal("cannot write the receiver's keys");
        keys.close();
        process_.start(QStringLiteral(TEST_PYTHON),
                       QStringList{TEST_REPO_DIR "/tools/oss_receiver.py", "--store", store, "--keys-file",
                                   keys.fileName(), "--until-stdin-closes"}
                           + options);
    }
    ~ReceiverProcess() { stop(); }

    // 127.0.0.1:PORT once it listens, or empty.
    QString waitForHost()
    {
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(10000))
                return QString();
        }
        const QByteArray line = process_.readLine();
        output_ += line;
        const int port = QJsonDocument::fromJson(line).object().value("port").toInt();
        return port > 0 ? QStringLiteral("127.0.0.1:%1").arg(port) : QString();
    }
    // Everything it printed on stdout and stderr, after it was stopped.
    QByteArray stop()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.closeWriteChannel();
            if (!process_.waitForFinished(10000))
                process_.kill();
            process_.waitForFinished(10000);
        }
        output_ += process_.readAllStandardOutput() + process_.readAllStandardError();
        return output_;
    }

private:
    QProcess process_;
    QByteArray output_;
};

}

class SecretsTest : public QObject
{
    Q_OBJECT
private slots:
    void cliScenarios_data();
    void cliScenarios();
    void libraryScenarios_data();
    void libraryScenarios();

private:
    // Empty when no form of either secret is in `bytes`, else which form.
    static QString leakIn(const QByteArray& bytes);
    // The same for every file below `dir`: the file and the form.
    static QString leakInFiles(const QString& dir);
    // Searches one scenario's traces: what the host side printed or said,
    // what the receiver printed, and the files below both folders.
    static QString leakInScenario(const QByteArray& printed, const QByteArray& received,
                                  const QString& writtenDir, const QString& dataDir);
    static void fillDataDirectory(const TestDataDir& data);
};

QString SecretsTest::leakIn(const QByteArray& bytes)
{
    for (const QByteArray& secret : {kSecret, kWrongSecret}) {
        const QList<QByteArray> forms{secret, secret.toBase64(), secret.toHex(), secret.toHex().toUpper(),
                                      secret.toPercentEncoding(), secret.mid(0, 12), secret.mid(12)};
        for (const QByteArray& form : forms) {
            if (bytes.contains(form))
                return QString::fromLatin1(form);
        }
    }
    return QString();
}

QString SecretsTest::leakInFiles(const QString& dir)
{
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read ") + f.fileName();
        const QString leak = leakIn(f.readAll());
        if (!leak.isEmpty())
            return f.fileName() + ": " + leak;
    }
    return QString();
}

QString SecretsTest::leakInScenario(const QByteArray& printed, const QByteArray& received,
                                    const QString& writtenDir, const QString& dataDir)
{
    QString leak = leakIn(printed);
    if (!leak.isEmpty())
        return "printed or said by the host side: " + leak;
    leak = leakIn(received);
    if (!leak.isEmpty())
        return "printed by the receiver: " + leak;
    leak = leakInFiles(writtenDir);
    return leak.isEmpty() ? leakInFiles(dataDir) : leak;
}

void SecretsTest::fillDataDirectory(const TestDataDir& data)
{
    data.writeFile("log/app.log", "2026-12-22 10:00:00 INFO started\n");
    data.writeFile("database/app.db", "database\n");
    data.writeFile("dump/crash.dmp", QByteArray(5000, '\x7f'));
}

void SecretsTest::cliScenarios_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<bool>("secretInFile");
    QTest::addColumn<QStringList>("receiverOptions");
    QTest::addColumn<bool>("packFirst");
    QTest::addColumn<int>("exitCode");

    const QStringList none;
    QTest::newRow("send") << QStringList{"send", "a.zip"} << kSecret << false << none << false << 0;
    QTest::newRow("send, json") << QStringList{"--json", "send", "a.zip"} << kSecret << false << none
                                << false << 0;
    QTest::newRow("secret from a file") << QStringList{"send"} << kSecret << true << none << false << 0;
    QTest::newRow("upload after pack") << QStringList{"upload", "b.zip"} << kSecret << false << none << true
                                       << 0;
    QTest::newRow("wrong secret") << QStringList{"send", "c.zip"} << kWrongSecret << false << none << false
                                  << 1;
    QTest::newRow("wrong secret, json") << QStringList{"--json", "send", "c.zip"} << kWrongSecret << true
                                        << none << false << 1;
    QTest::newRow("server error") << QStringList{"send", "d.zip"} << kSecret << false
                                  << QStringList{"--status", "500"} << false << 1;
    QTest::newRow("connection dropped") << QStringList{"--json", "send", "e.zip"} << kSecret << false
                                        << QStringList{"--drop-after", "10"} << false << 1;
    QTest::newRow("no archive to upload") << QStringList{"upload", "f.zip"} << kSecret << false << none
                                          << false << 1;
    // The last --key-id counts: one that the library refuses.
    QTest::newRow("key id refused") << QStringList{"--key-id", "canary\r\nX-Injected: 1", "send", "g.zip"}
                                    << kSecret << false << none << false << 1;
}

void SecretsTest::cliScenarios()
{
    QFETCH(QStringList, command);
    QFETCH(QByteArray, secret);
    QFETCH(bool, secretInFile);
    QFETCH(QStringList, receiverOptions);
    QFETCH(bool, packFirst);
    QFETCH(int, exitCode);

    TestDataDir data;
    QTemporaryDir written;  // the receiver's store and every program's TMPDIR
    QTemporaryDir secretDir;  // the secret files given to the programs
    QVERIFY(data.isValid() && written.isValid() && secretDir.isValid());
    fillDataDirectory(data);
    ReceiverProcess receiver(written.filePath("store"), secretDir.path(), receiverOptions);
    const QString host = receiver.waitForHost();
    QVERIFY(!host.isEmpty());

    QMap<QString, QString> env{{"TMPDIR", written.path()}};
    QStringList args = TestAppArgs() << "--host" << host << "--key-id" << kKeyId;
    if (secretInFile) {
        QFile file(secretDir.filePath("secret"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(secret + "\n") > 0);
        file.close();
        args << "--secret-file" << file.fileName();
    } else {
        env.insert("LOGUPLOAD_ACCESS_KEY_SECRET", QString::fromLatin1(secret));
    }
    if (packFirst)
        QCOMPARE(RunCli(TestAppArgs() << "pack", env).exitCode, 0);
    const CliResult run = RunCli(args + command, env);
    const QByteArray received = receiver.stop();

    QVERIFY2(run.exitCode == exitCode, qPrintable(run.out + run.err));
    // The outputs searched are the real ones.
    QVERIFY(!run.out.isEmpty() && received.contains("\"listening\""));
    const QString leak = leakInScenario(run.out.toUtf8() + run.err.toUtf8(), received, written.path(),
                                        data.path());
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
}

void SecretsTest::libraryScenarios_data()
{
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QStringList>("receiverOptions");
    QTest::addColumn<bool>("pack");
    QTest::addColumn<bool>("success");
    QTest::newRow("success") << kSecret << QStringList() << true << true;
    QTest::newRow("wrong secret") << kWrongSecret << QStringList() << true << false;
    QTest::newRow("server error") << kSecret << QStringList{"--status", "403"} << true << false;
    QTest::newRow("connection dropped") << kSecret << QStringList{"--drop-after", "1"} << true << false;
    QTest::newRow("no archive") << kSecret << QStringList() << false << false;
}

void SecretsTest::libraryScenarios()
{
    QFETCH(QByteArray, secret);
    QFETCH(QStringList, receiverOptions);
    QFETCH(bool, pack);
    QFETCH(bool, success);

    TestDataDir data;
    QTemporaryDir written;
    QTemporaryDir secretDir;
    QVERIFY(data.isValid() && written.isValid() && secretDir.isValid());
    fillDataDirectory(data);
    ReceiverProcess receiver(written.filePath("store"), secretDir.path(), receiverOptions);
    const QString host = receiver.waitForHost();
    QVERIFY(!host.isEmpty());

    qtMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(gatherMessage);
    std::unique_ptr<LogUpload> uploader(LogUpload::CreateInstance());
    QSignalSpy uploads(uploader.get(), &LogUpload::logUpload);
    QSignalSpy messages(uploader.get(), &LogUpload::logMessage);
    uploader->SetUploadParams(kKeyId, QString::fromLatin1(secret), host);
    const bool packed = !pack || uploader->ZipLogs();
    uploader->UploadFile("object.zip");
    const bool finished = uploads.count() > 0 || uploads.wait(20000);
    uploader.reset();
    qInstallMessageHandler(previous);
    const QByteArray received = receiver.stop();

    QVERIFY(packed && finished);
    QCOMPARE(uploads.at(0).at(0).toBool(), success);
    QCOMPARE(messages.isEmpty(), success);
    QVERIFY(received.contains("\"listening\""));
    QByteArray texts;
    for (const QList<QVariant>& args : messages)
        texts += args.at(0).toString().toUtf8() + '\n';
    texts += qtMessages.join('\n').toUtf8();
    const QString leak = leakInScenario(texts, received, written.path(), data.path());
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
}

QTEST_GUILESS_MAIN(SecretsTest)
#include "tst_secrets.moc"
