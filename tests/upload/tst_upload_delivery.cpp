// Only a whole delivery is a success, and the outcome comes as soon as it is
// known. Against a raw server on loopback (capture_server.py) that answers
// before it has the body, answers and then trickles its body, or answers
// with many header fields: a 2xx that came before every byte of the archive
// was handed over fails with code:399 (ProtocolFailure), and once the
// answer's head is in after the whole archive, the outcome is reported
// without waiting for the answer's body, whose connection is dropped. The
// inactivity limit is raised to ten minutes here, so that nothing but the
// answer can end an upload within the test's wait. Each case prints the
// time it took.
// Cost: about 10 uploads of 16 MiB at most, a few seconds.
#include "captureserver.h"
#include "uploadsession.h"

#include "common/testdatadir.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QtTest>

class UploadDeliveryTest : public QObject
{
    Q_OBJECT
private slots:
    void onlyWholeDeliveryIsSuccess_data();
    void onlyWholeDeliveryIsSuccess();
};

void UploadDeliveryTest::onlyWholeDeliveryIsSuccess_data()
{
    QTest::addColumn<QStringList>("serverArgs");
    QTest::addColumn<QList<int>>("codes"); // the outcome is one of these
    QTest::addColumn<bool>("wholeBodyArrives");

    // More than the sockets' buffers hold beside a small receive buffer, so
    // that most of the archive is still to be handed over when the answer
    // comes early.
    const QStringList small{"--receive-buffer", "65536"};
    // Qt's HTTP layer reads no answer while it is sending the body. A
    // server that closes under it resets the connection: the upload fails
    // with the connection's code (99 for a reset, 2 for a close), or, when
    // Qt read the answer first, with 399 for a 2xx; never a success.
    const QList<int> cut{2, 99, 399};
    QTest::newRow("200 before any body, then closes")
        << small + QStringList{"--answer-early", "0", "--after-early", "close"} << cut << false;
    QTest::newRow("201 after half the body, then closes")
        << small + QStringList{"--status", "201", "--answer-early", "8388608", "--after-early", "close"} << cut
        << false;
    QTest::newRow("204 after half the body, then closes")
        << small + QStringList{"--status", "204", "--answer-early", "8388608", "--after-early", "close"} << cut
        << false;
    // A server that takes the rest all the same gets the whole archive
    // before Qt reads its answer: that is a whole delivery.
    QTest::newRow("200 before any body, then drains")
        << small + QStringList{"--answer-early", "0", "--after-early", "drain"} << QList<int>{0} << true;
    QTest::newRow("204 after half the body, then drains")
        << small + QStringList{"--status", "204", "--answer-early", "8388608", "--after-early", "drain"}
        << QList<int>{0} << true;
    QTest::newRow("403 before any body, then drains")
        << small + QStringList{"--status", "403", "--answer-early", "0", "--after-early", "drain"} << QList<int>{201}
        << true;
    // After the whole archive: decided at the head, the body not waited for.
    QTest::newRow("200, then a body of 100 MB a byte a second")
        << QStringList{"--body", "trickle", "--body-bytes", "100000000"} << QList<int>{0} << true;
    QTest::newRow("500, then a body of 100 MB a byte a second")
        << QStringList{"--status", "500", "--body", "trickle", "--body-bytes", "100000000"} << QList<int>{401} << true;
    // Qt 6 parses no more than 100 header fields.
    QTest::newRow("200 with 150 header fields") << QStringList{"--extra-headers", "150"} << QList<int>{0} << true;
    QTest::newRow("200 with 150 header fields, then a trickled body")
        << QStringList{"--extra-headers", "150", "--body", "trickle", "--body-bytes", "100000000"} << QList<int>{0}
        << true;
}

void UploadDeliveryTest::onlyWholeDeliveryIsSuccess()
{
    QFETCH(QStringList, serverArgs);
    QFETCH(QList<int>, codes);
    QFETCH(bool, wholeBodyArrives);
    TestDataDir data;
    QVERIFY(data.isValid());
    const int archiveBytes = 16 << 20;
    const QByteArray archive = randomBytes(archiveBytes, 41);
    data.writeFile(QStringLiteral("log_upload.zip"), archive);
    // Where the outcome rests on a race, a few runs show more of it.
    const int runs = codes.size() > 1 ? 3 : 1;
    for (int run = 0; run < runs; ++run) {
        CaptureServer server(serverArgs);
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        UploadSession session;
        session.uploader()->inactivityLimitMs = 10 * 60 * 1000;
        session.uploader()->SetUploadParams(CaptureServer::keyId(), CaptureServer::secret(),
                                            QStringLiteral("127.0.0.1:%1").arg(server.port()));

        QElapsedTimer elapsed;
        elapsed.start();
        session.uploader()->UploadFile(QStringLiteral("d/x.zip"));
        QVERIFY(session.waitForOutcomes(1, 60000));
        const QStringList seen = session.signalsSeen();
        int code = -1;
        for (const int candidate : codes)
            if (seen == UploadSession::reported(candidate))
                code = candidate;
        qInfo("code %d after %lld ms", code, elapsed.elapsed());
        QVERIFY2(code >= 0, qPrintable(seen.join(' ')));

        // What the server got: the request, signed, and the whole archive
        // only where it read it all before the client let go.
        QTRY_VERIFY_WITH_TIMEOUT(!server.events(QStringLiteral("request")).isEmpty(), 20000);
        const QList<QJsonObject> requests = server.events(QStringLiteral("request"));
        for (const QJsonObject& request : requests) {
            QCOMPARE(request.value("signed_name").toString(), QStringLiteral("d/x.zip"));
            if (!wholeBodyArrives)
                QVERIFY2(request.value("size").toInt() < archiveBytes,
                         qPrintable(QString::number(request.value("size").toInt())));
        }
        if (wholeBodyArrives) {
            // Once, and nothing was sent again.
            QCOMPARE(requests.size(), 1);
            QCOMPARE(server.events(QStringLiteral("connected")).size(), 1);
            QCOMPARE(requests[0].value("size").toInt(), archiveBytes);
            QCOMPARE(requests[0].value("md5").toString(),
                     QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Md5).toHex()));
        }
        // The answer's body was not waited for: the connection was let go
        // of, so the server could not send it whole.
        if (serverArgs.contains("trickle")) {
            QTRY_VERIFY_WITH_TIMEOUT(!server.events(QStringLiteral("answered")).isEmpty(), 20000);
            QCOMPARE(server.events(QStringLiteral("answered"))[0].value("whole").toBool(), false);
        }
        QCOMPARE(session.signalsSeen(), seen);
    }
}

QTEST_GUILESS_MAIN(UploadDeliveryTest)
#include "tst_upload_delivery.moc"
