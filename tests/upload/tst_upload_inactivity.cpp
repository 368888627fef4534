// Every upload ends: one during which nothing is sent or received for the
// inactivity limit fails with code:5 (Qt's OperationCanceledError), and one
// that keeps moving is never cut, however long it takes. Against a raw server
// on loopback (capture_server.py) that stalls or reads in steps as told, with
// the uploader's limit shortened from a minute to a few seconds (a field of
// the internal class, which only code linking the library's internals
// reaches). (An answer's body is not waited for at all: upload_delivery.)
// Cost: about 20 s, most of it in the slow case.
#include "captureserver.h"
#include "uploadsession.h"

#include "common/testdatadir.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QtTest>

namespace {

// Starts the upload of the data directory's log_upload.zip to the server,
// with the uploader's inactivity limit at limitMs.
void startUpload(const UploadSession& session, const CaptureServer& server, int limitMs)
{
    session.uploader()->inactivityLimitMs = limitMs;
    session.uploader()->SetUploadParams(CaptureServer::keyId(), CaptureServer::secret(),
                                        QStringLiteral("127.0.0.1:%1").arg(server.port()));
    session.uploader()->UploadFile(QStringLiteral("slow/x.zip"));
}

}

class UploadInactivityTest : public QObject
{
    Q_OBJECT
private slots:
    void stalledUploadEnds_data();
    void stalledUploadEnds();
    void movingUploadIsNeverCut();
};

void UploadInactivityTest::stalledUploadEnds_data()
{
    QTest::addColumn<QStringList>("serverArgs");
    QTest::addColumn<int>("archiveBytes");
    QTest::addColumn<QString>("seen"); // the server's event that shows it happened

    // More than the sockets' buffers hold beside a small receive buffer, so
    // that the sending stalls for good.
    QTest::newRow("stops reading mid-body")
        << QStringList{"--stop-reading-after", "1048576", "--receive-buffer", "65536"} << (16 << 20)
        << "stopped_reading";
    QTest::newRow("reads everything, never answers") << QStringList{"--answer", "never"} << (1 << 20) << "request";
}

void UploadInactivityTest::stalledUploadEnds()
{
    QFETCH(QStringList, serverArgs);
    QFETCH(int, archiveBytes);
    QFETCH(QString, seen);
    const int limitMs = 2000;
    TestDataDir data;
    QVERIFY(data.isValid());
    data.writeFile(QStringLiteral("log_upload.zip"), randomBytes(archiveBytes, 23));
    CaptureServer server(serverArgs);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    UploadSession session;

    QElapsedTimer elapsed;
    elapsed.start();
    startUpload(session, server, limitMs);
    QVERIFY(session.signalsSeen().isEmpty());
    QVERIFY(session.waitForOutcomes(1, 60000));
    const qint64 took = elapsed.elapsed();

    QCOMPARE(session.signalsSeen(), UploadSession::reported(5));
    // Not before the limit: Qt's timers may fire up to 5 % early.
    QVERIFY2(took >= limitMs * 95 / 100, qPrintable(QStringLiteral("ended after %1 ms").arg(took)));
    QTRY_VERIFY_WITH_TIMEOUT(!server.events(seen).isEmpty(), 10000);
    // Nothing more comes: no second outcome, no second try.
    QTest::qWait(limitMs / 2);
    QCOMPARE(session.signalsSeen(), UploadSession::reported(5));
    QCOMPARE(server.events(QStringLiteral("connected")).size(), 1);
    if (seen == "request") {
        // The upload let go of the connection it was waiting on.
        QTRY_COMPARE_WITH_TIMEOUT(server.events(QStringLiteral("closed")).size(), 1, 10000);
    } else {
        QVERIFY(server.events(QStringLiteral("request")).isEmpty());
    }
}

// The server reads a share of the body, then nothing for an eighth of the
// limit, then the next share, and so on: the client waits about that long
// for it again and again, and the whole body takes more than twice the
// limit. A share is all that the system can hold ahead of the server (its
// sockets' buffers), so each step empties them and the last piece reaches
// the server within a step or so of the client's; the pauses the client
// sees are set by the server's clock, not by how fast this machine is.
void UploadInactivityTest::movingUploadIsNeverCut()
{
    const int limitMs = 4000;
    const int stepMs = limitMs / 8;
    CaptureServer server({"--read-every", QString::number(stepMs / 1000.0), "--receive-buffer", "65536"});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const qint64 share = server.readStepBytes();
    QVERIFY(share > 0);
    // A step takes in one share at most, so that many shares take that
    // many steps, with a pause after each but the last: twice the limit.
    const int steps = 2 * limitMs / stepMs + 1;
    TestDataDir data;
    QVERIFY(data.isValid());
    const QByteArray archive = randomBytes(int(steps * share), 23);
    data.writeFile(QStringLiteral("log_upload.zip"), archive);
    UploadSession session;

    QElapsedTimer elapsed;
    elapsed.start();
    startUpload(session, server, limitMs);
    QVERIFY(session.signalsSeen().isEmpty());
    // When the client saw the body move: each piece that the system took
    // (what starts the limit's wait afresh), then the outcome.
    QList<qint64> movedAt;
    qint64 sent = 0;
    QObject::connect(session.uploader()->currentReply, &QNetworkReply::uploadProgress,
                     [&](qint64 bytesSent, qint64) {
                         if (bytesSent > sent) {
                             sent = bytesSent;
                             movedAt << elapsed.elapsed();
                         }
                     });
    QVERIFY(session.waitForOutcomes(1, 120000));
    const qint64 took = elapsed.elapsed();
    QCOMPARE(session.signalsSeen(), UploadSession::reported(0));

    movedAt << took;
    qint64 longest = 0;
    int pauses = 0; // of half a step or more
    for (int i = 1; i < movedAt.size(); ++i) {
        const qint64 gap = movedAt[i] - movedAt[i - 1];
        longest = qMax(longest, gap);
        pauses += gap >= stepMs / 2;
    }
    qInfo("%lld bytes in %lld ms, in steps %d ms apart: the client paused %d times, for %lld ms at most "
          "(limit %d ms)",
          qint64(archive.size()), took, stepMs, pauses, longest, limitMs);
    // It outlasted the limit twice over, which the server's steps make sure
    // of, so the limit's wait started afresh; and the client did wait on
    // the server, more than once, each time within the limit, or the
    // upload would have been cut. How many of the steps it waited at
    // depends on how far ahead the system lets it write (Wine's sockets
    // take more than Linux's: 5 pauses of 16 there, once).
    QVERIFY2(took >= 2 * limitMs, qPrintable(QStringLiteral("ended after %1 ms").arg(took)));
    QVERIFY2(pauses >= 2, qPrintable(QStringLiteral("%1 pauses").arg(pauses)));

    // The whole archive arrived, once, and the answer went out.
    QTRY_VERIFY_WITH_TIMEOUT(!server.events(QStringLiteral("answered")).isEmpty(), 10000);
    QTest::qWait(limitMs / 2);
    QCOMPARE(session.signalsSeen(), UploadSession::reported(0));
    QCOMPARE(server.events(QStringLiteral("connected")).size(), 1);
    const QList<QJsonObject> requests = server.events(QStringLiteral("request"));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].value("size").toInt(), archive.size());
    QCOMPARE(requests[0].value("md5").toString(),
             QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Md5).toHex()));
    QCOMPARE(requests[0].value("signed_name").toString(), QStringLiteral("slow/x.zip"));
    QVERIFY(server.events(QStringLiteral("answered")).value(0).value("whole").toBool());
}

QTEST_GUILESS_MAIN(UploadInactivityTest)
#include "tst_upload_inactivity.moc"
