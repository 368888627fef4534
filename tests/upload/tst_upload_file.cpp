// The signed PUT as a real receiver on loopback sees it: what is sent, under
// which name, and how each answer or network fault is reported.
#include "uploadsession.h"

#include "common/receiver.h"
#include "common/testdatadir.h"

#include <QFile>
#include <QJsonObject>
#include <QTcpServer>
#include <QtTest>

class UploadFileTest : public QObject
{
    Q_OBJECT
private slots:
    void storesTheArchive();
    void rejectedCredentials_data();
    void rejectedCredentials();
    void unopenableArchiveSendsNothing_data();
    void unopenableArchiveSendsNothing();
    void emptyArchiveSendsAnEmptyBody();
    void objectNames_data();
    void objectNames();
    void hostForms_data();
    void hostForms();
    void faults_data();
    void faults();
    void resentAfterADroppedConnectionArrivesWhole();
    void archiveOverTheServiceLimitIsRefused();
};

void UploadFileTest::storesTheArchive()
{
    TestDataDir data;
    QVERIFY(data.isValid());
    const QByteArray archive = randomBytes(300000, 7);
    const QString path = data.writeFile("log_upload.zip", archive);
    Receiver receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    UploadSession session;
    session.useReceiver(receiver);

    session.uploader()->UploadFile("reports/2026/day.zip");
    QVERIFY(session.signalsSeen().isEmpty());
    QVERIFY(session.waitForOutcomes());

    QCOMPARE(session.signalsSeen(), QStringList{"logUpload:true"});
    QCOMPARE(receiver.objectNames(), QStringList{"reports/2026/day.zip"});
    QVERIFY(receiver.object("reports/2026/day.zip") == archive);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(openDescriptors(path), 0);
    const QList<QJsonObject> stored = receiver.events("stored");
    QCOMPARE(stored.size(), 1);
    QVERIFY(stored[0].value("date_ok").toBool());
    QVERIFY(stored[0].value("signature_ok").toBool());
    // Nothing is signed beyond the date and the resource, so nothing else of
    // ours may travel in the signed headers.
    QVERIFY(stored[0].value("content_type").isNull());
    QVERIFY(stored[0].value("content_md5").isNull());
    QCOMPARE(stored[0].value("date").toString().size(), 29);
    QVERIFY(stored[0].value("authorization").toString().startsWith("OSS test-key-id:"));
}

void UploadFileTest::rejectedCredentials_data()
{
    QTest::addColumn<QString>("keyId");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("reason");
    QTest::newRow("wrong secret") << "test-key-id" << "not-the-secret" << "wrong signature";
    QTest::newRow("empty secret") << "test-key-id" << "" << "wrong signature";
    QTest::newRow("unknown key id") << "other-key-id" << "test-key-secret" << "unknown key id";
}

void UploadFileTest::rejectedCredentials()
{
    QFETCH(QString, keyId);
    QFETCH(QString, secret);
    QFETCH(QString, reason);
    TestDataDir data;
    data.writeFile("log_upload.zip", randomBytes(1000, 7));
    Receiver receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    UploadSession session;
    session.useReceiver(receiver, keyId, secret);

    session.uploader()->UploadFile("x.zip");
    QVERIFY(session.waitForOutcomes());

    // 403 is ContentOperationNotPermittedError.
    QCOMPARE(session.signalsSeen(), (QStringList{UploadSession::failure(201), "logUpload:false"}));
    const QList<QJsonObject> refused = receiver.events("refused");
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused[0].value("code").toString(), QString("SignatureDoesNotMatch"));
    QCOMPARE(refused[0].value("reason").toString(), reason);
    QVERIFY(receiver.objectNames().isEmpty());
}

void UploadFileTest::unopenableArchiveSendsNothing_data()
{
    QTest::addColumn<bool>("folderInstead");
    QTest::newRow("no archive") << false;
    QTest::newRow("folder at the archive path") << true;
}

void UploadFileTest::unopenableArchiveSendsNothing()
{
    QFETCH(bool, folderInstead);
    TestDataDir data;
    if (folderInstead)
        data.makeDir("log_upload.zip");
    Receiver receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    UploadSession session;
    session.useReceiver(receiver);

    session.uploader()->UploadFile("x.zip");

    // Both signals came from inside the call, and with no manager nothing
    // can have been sent.
    QCOMPARE(session.signalsSeen(),
             (QStringList{QString::fromUtf8("logMessage:压缩文件打开失败"), "logUpload:false"}));
    QVERIFY(!session.uploader()->networkManager);
    QVERIFY(!session.uploader()->currentReply);
    QTest::qWait(200);
    QVERIFY(receiver.events("request").isEmpty());
}

void UploadFileTest::emptyArchiveSendsAnEmptyBody()
{
    TestDataDir data;
    data.writeFile("log_upload.zip", QByteArray());
    Receiver receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    UploadSession session;
    session.useReceiver(receiver);

    session.uploader()->UploadFile("empty.zip");
    QVERIFY(session.waitForOutcomes());

    QCOMPARE(session.signalsSeen(), QStringList{"logUpload:true"});
    const QByteArray stored = receiver.object("empty.zip");
    QVERIFY(!stored.isNull());
    QCOMPARE(stored.size(), 0);
    QCOMPARE(receiver.events("stored").value(0).value("size").toInt(-1), 0);
}

void UploadFileTest::objectNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("folder") << "a/b.zip";
    QTest::newRow("spaces") << "my logs/day one.zip";
    QTest::newRow("non-ASCII") << QString::fromUtf8("日志/报告-é.zip");
    QTest::newRow("unreserved marks") << "a-b_c.d~e.zip";
    // These would cut the path or be read as an escape if sent unencoded.
    QTest::newRow("question mark") << "x?acl";
    QTest::newRow("hash") << "a#b.zip";
    QTest::newRow("percent") << "100%.zip";
    QTest::newRow("percent escape") << "100%25.zip";
    QTest::newRow("plus") << "a+b.zip";
}

void UploadFileTest::objectNames()
{
    QFETCH(QString, name);
    TestDataDir data;
    const QByteArray body = randomBytes(2000, 7);
    data.writeFile("log_upload.zip", body);
    Receiver receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    UploadSession session;
    session.useReceiver(receiver);

    session.uploader()->UploadFile(name);
    QVERIFY(session.waitForOutcomes());

    QCOMPARE(session.signalsSeen(), QStringList{"logUpload:true"});
    QCOMPARE(receiver.objectNames(), QStringList{name});
    QVERIFY(receiver.object(name) == body);
    QCOMPARE(receiver.events("stored").value(0).value("object").toString(), name);
}

void UploadFileTest::hostForms_data()
{
    QTest::addColumn<QString>("pathPrefix");
    QTest::newRow("host and port") << "";
    QTest::newRow("path prefix") << "/oss";
    QTest::newRow("deeper path prefix") << "/storage/v1";
}

void UploadFileTest::hostForms()
{
    QFETCH(QString, pathPrefix);
    TestDataDir data;
    data.writeFile("log_upload.zip", "zip");
    Receiver::Options options;
    options.pathPrefix = pathPrefix;
    Receiver receiver(options);
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    UploadSession session;
    session.useReceiver(receiver);

    session.uploader()->UploadFile("a/b.zip");
    QVERIFY(session.waitForOutcomes());

    QCOMPARE(session.signalsSeen(), QStringList{"logUpload:true"});
    QCOMPARE(receiver.events("stored").value(0).value("target").toString(), pathPrefix + "/a/b.zip");
    QCOMPARE(receiver.objectNames(), QStringList{"a/b.zip"});
}

void UploadFileTest::faults_data()
{
    QTest::addColumn<bool>("nothingListening");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("dropAfter");
    QTest::addColumn<int>("code");
    QTest::newRow("connection refused") << true << 0 << qint64(-1) << 1;
    QTest::newRow("closed mid-body") << false << 0 << qint64(65536) << 2;
    QTest::newRow("500") << false << 500 << qint64(-1) << 401;
    QTest::newRow("404") << false << 404 << qint64(-1) << 203;
    // Qt finishes these with NoError, though nothing was stored.
    QTest::newRow("301") << false << 301 << qint64(-1) << 299;
    QTest::newRow("307") << false << 307 << qint64(-1) << 299;
}

void UploadFileTest::faults()
{
    QFETCH(bool, nothingListening);
    QFETCH(int, status);
    QFETCH(qint64, dropAfter);
    QFETCH(int, code);
    TestDataDir data;
    const QString path = data.writeFile("log_upload.zip", randomBytes(4 << 20, 7));
    Receiver::Options options;
    options.status = status;
    options.dropAfter = dropAfter;
    Receiver receiver(options);
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    UploadSession session;
    session.useReceiver(receiver);
    if (nothingListening) {
        // A port that was free a moment ago and has no listener now.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        session.uploader()->SetUploadParams("test-key-id", "test-key-secret",
                                            QStringLiteral("127.0.0.1:%1").arg(port));
    }

    session.uploader()->UploadFile("x.zip");
    QVERIFY(session.waitForOutcomes());

    QCOMPARE(session.signalsSeen(), (QStringList{UploadSession::failure(code), "logUpload:false"}));
    QVERIFY(receiver.objectNames().isEmpty());
    // A failed upload lets go of the archive as a finished one does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(openDescriptors(path), 0);
}

void UploadFileTest::resentAfterADroppedConnectionArrivesWhole()
{
    TestDataDir data;
    const QByteArray archive = randomBytes(4 << 20, 8);
    data.writeFile("log_upload.zip", archive);
    Receiver::Options options;
    options.dropAfter = 1 << 20;
    options.dropCount = 1;
    Receiver receiver(options);
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    UploadSession session;
    session.useReceiver(receiver);

    session.uploader()->UploadFile("x.zip");
    QVERIFY(session.waitForOutcomes());

    // Qt sends the request again on a new connection, reading the archive
    // from its start once more.
    QCOMPARE(session.signalsSeen(), QStringList{"logUpload:true"});
    QCOMPARE(receiver.events("request").size(), 2);
    QVERIFY(receiver.object("x.zip") == archive);
}

void UploadFileTest::archiveOverTheServiceLimitIsRefused()
{
    TestDataDir data;
    // One byte over the 5 GiB that the service takes in one PUT: sparse, so
    // it costs no disk, and far more than the socket buffers hold.
    QFile archive(data.path() + "/log_upload.zip");
    QVERIFY(archive.open(QIODevice::WriteOnly) && archive.resize((qint64(5) << 30) + 1));
    archive.close();
    Receiver receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    UploadSession session;
    session.useReceiver(receiver);

    session.uploader()->UploadFile("x.zip");
    QVERIFY(session.waitForOutcomes());

    // Refused on the headers, with the body unread: the connection is reset
    // under the body still being sent, which Qt reports as
    // UnknownNetworkError, before it reads the answer.
    QCOMPARE(session.signalsSeen(), (QStringList{UploadSession::failure(99), "logUpload:false"}));
    // The reset can reach the uploader before the receiver's word on it
    // reaches the test (under Wine through the bridge).
    QVERIFY(receiver.waitFor("refused"));
    QCOMPARE(receiver.events("refused").value(0).value("code").toString(), QString("EntityTooLarge"));
    QVERIFY(receiver.objectNames().isEmpty());
}

QTEST_GUILESS_MAIN(UploadFileTest)
#include "tst_upload_file.moc"
