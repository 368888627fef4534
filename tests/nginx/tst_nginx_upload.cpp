// Uploads to a second real server, Debian's nginx with WebDAV PUT, and to a
// server that stops reading, through the public interface only.
#include "nginxserver.h"

#include "common/testdatadir.h"

#include <logupload/logupload.h>

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

class NginxUploadTest : public QObject
{
    Q_OBJECT
private slots:
    void storesTheArchiveByteForByte_data();
    void storesTheArchiveByteForByte();
    void bodyOverTheLimitIsRefused();
    void deletingTheUploaderEndsAStalledUploadSilently();

private:
    struct Run {
        bool packed = false;
        QList<bool> outcomes;  // logUpload, in order
        QStringList messages;  // logMessage, in order
    };
    // ZipLogs, then UploadFile, then the event loop until logUpload.
    static Run packAndUpload(const QString& host, const QString& objectName);
    static QByteArray randomBytes(int size, quint32 seed);
    static QByteArray fileBytes(const QString& path);
};

QByteArray NginxUploadTest::randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

QByteArray NginxUploadTest::fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

NginxUploadTest::Run NginxUploadTest::packAndUpload(const QString& host, const QString& objectName)
{
    std::unique_ptr<LogUpload> uploader(LogUpload::CreateInstance());
    QSignalSpy uploads(uploader.get(), &LogUpload::logUpload);
    QSignalSpy messages(uploader.get(), &LogUpload::logMessage);
    uploader->SetUploadParams("nginx-key-id", "nginx-key-secret", host);
    Run run;
    run.packed = uploader->ZipLogs();
    if (!run.packed)
        return run;
    uploader->UploadFile(objectName);
    uploads.wait(30000);
    for (const QList<QVariant>& args : uploads)
        run.outcomes << args.at(0).toBool();
    for (const QList<QVariant>& args : messages)
        run.messages << args.at(0).toString();
    return run;
}

void NginxUploadTest::storesTheArchiveByteForByte_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<int>("logSize");
    QTest::newRow("small") << "logs/host-1/log_upload.zip" << 1000;
    QTest::newRow("several megabytes") << "big.zip" << (6 << 20);
}

void NginxUploadTest::storesTheArchiveByteForByte()
{
    QFETCH(QString, objectName);
    QFETCH(int, logSize);
    NginxServer nginx(64 << 20);
    QVERIFY2(nginx.start(), qPrintable(nginx.errorString()));
    TestDataDir data;
    QVERIFY(data.isValid());
    data.writeFile("log/app.log", randomBytes(logSize, 7));
    data.writeFile("database/app.db", "database\n");

    const Run run = packAndUpload(nginx.host(), objectName);
    QVERIFY(run.packed);
    QCOMPARE(run.messages, QStringList());
    QCOMPARE(run.outcomes, QList<bool>{true});
    const QByteArray archive = fileBytes(data.path() + "/log_upload.zip");
    QVERIFY(!archive.isEmpty());
    QVERIFY(nginx.object(objectName) == archive);
}

void NginxUploadTest::bodyOverTheLimitIsRefused()
{
    NginxServer nginx(64 << 10);
    QVERIFY2(nginx.start(), qPrintable(nginx.errorString()));
    TestDataDir data;
    QVERIFY(data.isValid());
    data.writeFile("log/app.log", randomBytes(256 << 10, 8));
    data.writeFile("database/app.db", "database\n");

    const Run run = packAndUpload(nginx.host(), "too-big.zip");
    QVERIFY(run.packed);
    // 413 is not an answer Qt has a code of its own for.
    QCOMPARE(run.messages, QStringList{QString::fromUtf8("上传文件失败 code:299")});
    QCOMPARE(run.outcomes, QList<bool>{false});
    QVERIFY(nginx.object("too-big.zip").isNull());
    // nginx logs the request once it has finished with the connection.
    QTRY_VERIFY_WITH_TIMEOUT(nginx.logs().contains("\"PUT /too-big.zip HTTP/1.1\" 413 "), 5000);
}

void NginxUploadTest::deletingTheUploaderEndsAStalledUploadSilently()
{
    QProcess server;
    server.start(QStringLiteral(TEST_PYTHON), {QStringLiteral(SILENT_SERVER_PY)});
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 10000);
    const QByteArray first = server.readLine().trimmed();
    QVERIFY2(first.startsWith("port "), first.constData());
    const QString host = "127.0.0.1:" + QString::fromLatin1(first.mid(5));

    TestDataDir data;
    QVERIFY(data.isValid());
    // More than the socket buffers hold, so the sending really stalls.
    data.writeFile("log_upload.zip", randomBytes(16 << 20, 9));

    std::unique_ptr<LogUpload> uploader(LogUpload::CreateInstance());
    QSignalSpy uploads(uploader.get(), &LogUpload::logUpload);
    QSignalSpy messages(uploader.get(), &LogUpload::logMessage);
    uploader->SetUploadParams("key-id", "key-secret", host);
    uploader->UploadFile("stalled.zip");
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 10000);
    QCOMPARE(server.readLine().trimmed(), QByteArray("accepted"));

    // The host's event loop keeps running while the upload waits: a timer
    // of its own fires again and again, 40 times (2 s at its interval; as
    // long as it takes on a busy machine, but far less than the inactivity
    // limit of a minute, after which the upload would end:
    // upload_inactivity tests that), and nothing is reported meanwhile.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(50);
    QTRY_VERIFY2_WITH_TIMEOUT(ticks >= 40, qPrintable(QString::number(ticks)), 30000);
    QCOMPARE(uploads.count(), 0);
    QCOMPARE(messages.count(), 0);

    // Deleting the uploader before then ends the upload without a signal.
    uploader.reset();
    QTest::qWait(100);
    QCOMPARE(uploads.count(), 0);
    QCOMPARE(messages.count(), 0);
    server.closeWriteChannel();
    QVERIFY(server.waitForFinished(10000));
}

QTEST_GUILESS_MAIN(NginxUploadTest)
#include "tst_nginx_upload.moc"
