// How the server's answer is taken, from a raw server that answers as told
// (capture_server.py). The status line alone decides: any 2xx is a success
// whatever then happens to the body, and any other status gives the code
// Qt's HTTP layer gives it for a whole answer, also when the body is cut
// off. The body is read and dropped, the reply aborted past 64 KiB of it,
// and no compressed answer is asked for. An interim answer other than 100
// ends the reply in Qt 5.15 and 6.4 (their HTTP layer takes it for the
// final one), so the outcome is unknown and reported as a failure, after
// one request; the real answer, still to come, is not taken for the next
// upload's. The memory an answer of 1 GiB costs is measured in
// check_flooding_answers.py.
// Cost: about 40 small uploads, a Python server each, about 6 s.
#include "captureserver.h"
#include "uploadsession.h"

#include "common/testdatadir.h"

#include <QtTest>

class UploadAnswersTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void statusDecides_data();
    void statusDecides();
    void answerLeftAfterAnInterimOneIsNotTakenForTheNext_data();
    void answerLeftAfterAnInterimOneIsNotTakenForTheNext();

private:
    std::unique_ptr<TestDataDir> data_;
};

void UploadAnswersTest::initTestCase()
{
    data_.reset(new TestDataDir);
    QVERIFY(data_->isValid());
    data_->writeFile(QStringLiteral("log_upload.zip"), randomBytes(100000, 31));
}

void UploadAnswersTest::statusDecides_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("bodyBytes");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("stopsReading"); // the body is too long to read whole
    QTest::addColumn<QList<int>>("interim"); // informational answers before it

    QTest::newRow("200, empty") << 200 << "plain" << 0 << 0 << false << QList<int>();
    QTest::newRow("201 with a body") << 201 << "plain" << 300 << 0 << false << QList<int>();
    QTest::newRow("204") << 204 << "plain" << 0 << 0 << false << QList<int>();
    QTest::newRow("200, chunked") << 200 << "chunked" << 5000 << 0 << false << QList<int>();
    // Stored, as the status says, whatever the body does after it.
    QTest::newRow("200, cut short") << 200 << "cut" << 5000 << 0 << false << QList<int>();
    QTest::newRow("200, chunked and cut short") << 200 << "chunked-cut" << (3 << 20) << 0 << false << QList<int>();
    QTest::newRow("200 with 64 MiB, aborted") << 200 << "plain" << (64 << 20) << 0 << true << QList<int>();
    QTest::newRow("200 with 64 MiB chunked, aborted") << 200 << "chunked" << (64 << 20) << 0 << true << QList<int>();
    QTest::newRow("200, 64 MiB gzipped, not inflated") << 200 << "gzip" << (64 << 20) << 0 << false << QList<int>();

    // The codes Qt gives whole answers, the same on both versions.
    const QList<QPair<int, int>> codes = {{400, 302}, {401, 204}, {403, 201}, {404, 203}, {405, 202},
                                          {409, 206}, {410, 207}, {413, 299}, {418, 302}, {500, 401},
                                          {501, 402}, {502, 499}, {503, 403}, {504, 499}};
    for (const auto& code : codes)
        QTest::addRow("%d", code.first) << code.first << "plain" << 200 << code.second << false << QList<int>();
    // Cut off or too long, the same.
    QTest::newRow("403, cut short") << 403 << "cut" << 5000 << 201 << false << QList<int>();
    QTest::newRow("500, chunked and cut short") << 500 << "chunked-cut" << 5000 << 401 << false << QList<int>();
    QTest::newRow("403 with 64 MiB, aborted") << 403 << "plain" << (64 << 20) << 201 << true << QList<int>();
    // Never followed, and nothing was stored.
    QTest::newRow("307") << 307 << "plain" << 0 << 299 << false << QList<int>();

    // Qt skips a 100 Continue, and takes any other 1xx for the final answer.
    QTest::newRow("100 then 200") << 200 << "plain" << 100 << 0 << false << QList<int>{100};
    QTest::newRow("102 then 200") << 200 << "plain" << 100 << 299 << false << QList<int>{102};
    QTest::newRow("103 then 200") << 200 << "plain" << 100 << 299 << false << QList<int>{103};
    QTest::newRow("100, 103 then 200") << 200 << "plain" << 100 << 299 << false << QList<int>{100, 103};
}

void UploadAnswersTest::statusDecides()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(int, bodyBytes);
    QFETCH(int, code);
    QFETCH(bool, stopsReading);
    QFETCH(QList<int>, interim);
    QStringList args{"--status", QString::number(status), "--body", body, "--body-bytes", QString::number(bodyBytes)};
    for (const int informational : interim)
        args << "--interim" << QString::number(informational);
    CaptureServer server(args);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    UploadSession session;
    session.uploader()->SetUploadParams(CaptureServer::keyId(), CaptureServer::secret(),
                                        QStringLiteral("127.0.0.1:%1").arg(server.port()));

    session.uploader()->UploadFile(QStringLiteral("a/x.zip"));
    QVERIFY(session.waitForOutcomes());
    if (!interim.isEmpty())
        QTest::qWait(100); // a second send would show now

    QCOMPARE(session.signalsSeen(), UploadSession::reported(code));
    // Printed before the answer went out, but the pipe may bring it later.
    QTRY_COMPARE(server.events(QStringLiteral("request")).size(), 1);
    const QList<QJsonObject> requests = server.events(QStringLiteral("request"));
    QCOMPARE(requests[0].value("signed_name").toString(), QStringLiteral("a/x.zip"));
    QVERIFY(requests[0].value("head").toString().contains("\r\nAccept-Encoding: identity\r\n"));
    // A client that stopped reading leaves the server unable to send the
    // rest (an answer that fits in the sockets' buffers goes out whole
    // either way).
    QTRY_COMPARE(server.events(QStringLiteral("answered")).size(), 1);
    if (stopsReading)
        QCOMPARE(server.events(QStringLiteral("answered"))[0].value("whole").toBool(), false);
}

void UploadAnswersTest::answerLeftAfterAnInterimOneIsNotTakenForTheNext_data()
{
    QTest::addColumn<bool>("overlapping");
    QTest::newRow("tried again once reported") << false;
    // Against the one-at-a-time rule: the manager that the first 102 takes
    // out of use still has the other upload running.
    QTest::newRow("two uploads at once") << true;
}

void UploadAnswersTest::answerLeftAfterAnInterimOneIsNotTakenForTheNext()
{
    QFETCH(bool, overlapping);
    // The final answer comes after the upload has ended at the 102, into a
    // connection that Qt keeps open for the next request: once the next
    // request's head is in, so that it is under way.
    CaptureServer server({"--interim", "102", "--final-after-next"});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    UploadSession session;
    session.uploader()->SetUploadParams(CaptureServer::keyId(), CaptureServer::secret(),
                                        QStringLiteral("127.0.0.1:%1").arg(server.port()));

    session.uploader()->UploadFile(QStringLiteral("first.zip"));
    if (!overlapping)
        QVERIFY(session.waitForOutcomes(1)); // then the next, before that answer has come
    session.uploader()->UploadFile(QStringLiteral("second.zip"));
    QVERIFY(session.waitForOutcomes(2));

    // The 200 meant for the first request is not the second one's answer:
    // that went out on a connection of its own, and got its own 102.
    QCOMPARE(session.signalsSeen(), UploadSession::reported(299) + UploadSession::reported(299));
    QTRY_COMPARE(server.events(QStringLiteral("request")).size(), 2);
    QStringList signedNames;
    for (const QJsonObject& request : server.events(QStringLiteral("request")))
        signedNames << request.value("signed_name").toString();
    signedNames.sort(); // uploads at once arrive in either order
    QCOMPARE(signedNames, (QStringList{"first.zip", "second.zip"}));
    QCOMPARE(server.events(QStringLiteral("connected")).size(), 2);
}

QTEST_GUILESS_MAIN(UploadAnswersTest)
#include "tst_upload_answers.moc"
