// Every upload ends: one during which nothing is sent or received for the
// inactivity limit fails with code:5 (Qt's OperationCanceledError), and one
// that keeps moving is never cut, however long it takes. Against a raw server
// on loopback (capture_server.py) that stalls or crawls as told, with the
// uploader's limit shortened from a minute to a few seconds (a field of the
// internal class, which only code linking the library's internals reaches).
// (An answer's body is not waited for at all: upload_delivery.)
// Cost: about 25 s, most of it in the slow case.
#include "captureserver.h"
#include "uploadsession.h"

#include "common/testdatadir.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QtTest>

class UploadInactivityTest : public QObject
{
    Q_OBJECT
private slots:
    void everyUploadEnds_data();
    void everyUploadEnds();
};

void UploadInactivityTest::everyUploadEnds_data()
{
    QTest::addColumn<QStringList>("serverArgs");
    QTest::addColumn<int>("archiveBytes");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("atLeastMs"); // how long the upload must have run
    QTest::addColumn<QString>("seen");  // the server's event that shows it happened

    // Qt's timers may fire up to 5 % early.
    const int stalledMs = 2000 * 95 / 100;
    // More than the sockets' buffers hold beside a small receive buffer, so
    // that the sending stalls for good.
    QTest::newRow("stops reading mid-body")
        << QStringList{"--stop-reading-after", "1048576", "--receive-buffer", "65536"} << (16 << 20) << 2000 << 5
        << stalledMs << "stopped_reading";
    QTest::newRow("reads everything, never answers")
        << QStringList{"--answer", "never"} << (1 << 20) << 2000 << 5 << stalledMs << "request";
    // 10 s of sending at 4 MiB a second. Qt counts a piece of the body as
    // sent once the system has taken it, which on loopback buffers about
    // 3 MB ahead of the server: a pause of up to a second between the pieces
    // it takes, and as long at the end, while the server drains them.
    QTest::newRow("reads slowly, still moving")
        << QStringList{"--read-rate", "4194304", "--receive-buffer", "65536"} << (40 << 20) << 4000 << 0 << 8000
        << "answered";
}

void UploadInactivityTest::everyUploadEnds()
{
    QFETCH(QStringList, serverArgs);
    QFETCH(int, archiveBytes);
    QFETCH(int, limitMs);
    QFETCH(int, code);
    QFETCH(int, atLeastMs);
    QFETCH(QString, seen);
    TestDataDir data;
    QVERIFY(data.isValid());
    const QByteArray archive = randomBytes(archiveBytes, 23);
    data.writeFile(QStringLiteral("log_upload.zip"), archive);
    CaptureServer server(serverArgs);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    UploadSession session;
    session.uploader()->inactivityLimitMs = limitMs;
    session.uploader()->SetUploadParams(CaptureServer::keyId(), CaptureServer::secret(),
                                        QStringLiteral("127.0.0.1:%1").arg(server.port()));

    QElapsedTimer elapsed;
    elapsed.start();
    session.uploader()->UploadFile(QStringLiteral("slow/x.zip"));
    QVERIFY(session.signalsSeen().isEmpty());
    QVERIFY(session.waitForOutcomes(1, 60000));
    const qint64 took = elapsed.elapsed();

    QCOMPARE(session.signalsSeen(), UploadSession::reported(code));
    QVERIFY2(took >= atLeastMs, qPrintable(QStringLiteral("ended after %1 ms").arg(took)));
    QTRY_VERIFY_WITH_TIMEOUT(!server.events(seen).isEmpty(), 10000);
    // Nothing more comes: no second outcome, no second try.
    QTest::qWait(limitMs / 2);
    QCOMPARE(session.signalsSeen(), UploadSession::reported(code));
    QCOMPARE(server.events(QStringLiteral("connected")).size(), 1);

    const QList<QJsonObject> requests = server.events(QStringLiteral("request"));
    if (code == 0) {
        // The whole archive arrived, and the answer went out.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].value("size").toInt(), archiveBytes);
        QCOMPARE(requests[0].value("md5").toString(),
                 QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Md5).toHex()));
        QCOMPARE(requests[0].value("signed_name").toString(), QStringLiteral("slow/x.zip"));
        QVERIFY(server.events(QStringLiteral("answered")).value(0).value("whole").toBool());
    } else if (seen == "request") {
        // The upload let go of the connection it was waiting on.
        QTRY_COMPARE_WITH_TIMEOUT(server.events(QStringLiteral("closed")).size(), 1, 10000);
    } else {
        QVERIFY(requests.isEmpty());
    }
}

QTEST_GUILESS_MAIN(UploadInactivityTest)
#include "tst_upload_inactivity.moc"
