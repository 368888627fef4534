// How the upload travels, the same under Qt 5 and Qt 6 whatever their
// defaults: a redirect answer is never followed (the Authorization it would
// carry is valid for any body, on whichever host the answer names), and the
// request goes over HTTP/1.1 even to a TLS server that offers HTTP/2.
#include "nginx/nginxserver.h"
#include "upload/testpki.h"
#include "upload/uploadsession.h"

#include "common/buildmachine.h"
#include "common/testdatadir.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QtTest>

namespace {

// redirect_server.py, run for one test on the build machine: a redirector
// on 127.0.0.1 and the host its answers point to.
class RedirectServer
{
public:
    RedirectServer(int status, const QString& targetHost)
    {
        process_.start(QStringLiteral(TEST_PYTHON),
                       {QStringLiteral(REDIRECT_SERVER_PY), QStringLiteral("--status"), QString::number(status),
                        QStringLiteral("--target-host"), targetHost});
    }
    ~RedirectServer()
    {
        process_.closeWriteChannel(); // it ends when its stdin closes
        if (!process_.waitForFinished(5000))
            process_.kill();
    }

    // The first event, {"event": "listening", ...}, or an empty object.
    QJsonObject listening()
    {
        const QDeadlineTimer deadline(20000);
        while (!printed_.contains('\n') && process_.waitForReadyRead(int(deadline.remainingTime())))
            printed_ += process_.readAllStandardOutput();
        const int end = printed_.indexOf('\n');
        if (end < 0)
            return QJsonObject();
        const QJsonObject first = QJsonDocument::fromJson(printed_.left(end)).object();
        printed_.remove(0, end + 1);
        return first;
    }
    // Every later event, once the redirector has printed its request (it
    // does before it answers, but the pipe may bring the line later than
    // the client has the answer) and `settleMs` more have passed, for
    // anything that should not come.
    QList<QJsonObject> eventsOnceAsked(int settleMs)
    {
        const QDeadlineTimer deadline(20000);
        printed_ += process_.readAllStandardOutput();
        while (!printed_.contains("\"event\": \"request\"")
               && process_.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 0))))
            printed_ += process_.readAllStandardOutput();
        QTest::qWait(settleMs);
        while (process_.waitForReadyRead(100)) {
        }
        printed_ += process_.readAllStandardOutput();
        QList<QJsonObject> events;
        for (const QByteArray& line : printed_.split('\n'))
            if (!line.isEmpty())
                events << QJsonDocument::fromJson(line).object();
        printed_.clear();
        return events;
    }

private:
    HostProcess process_;
    QByteArray printed_;  // what it printed that was not taken yet
};

QList<QJsonObject> Matching(const QList<QJsonObject>& events, const QString& kind, const QString& listener)
{
    QList<QJsonObject> found;
    for (const QJsonObject& e : events)
        if (e.value("event").toString() == kind && e.value("listener").toString() == listener)
            found << e;
    return found;
}

}

class UploadTransportTest : public QObject
{
    Q_OBJECT
private slots:
    void redirectIsNotFollowed_data();
    void redirectIsNotFollowed();
    void httpsUsesHttp11WhereHttp2IsOffered();
};

void UploadTransportTest::redirectIsNotFollowed_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("targetHost");
    // 127.0.0.2 is another host to the client, though still this machine.
    for (int status : {301, 302, 303, 307, 308})
        QTest::addRow("%d to another host", status) << status << "127.0.0.2";
    QTest::newRow("307 to the same host") << 307 << "127.0.0.1";
}

void UploadTransportTest::redirectIsNotFollowed()
{
    QFETCH(int, status);
    QFETCH(QString, targetHost);
    TestDataDir data;
    QVERIFY(data.isValid());
    const QByteArray archive = randomBytes(100000, 9);
    data.writeFile("log_upload.zip", archive);
    RedirectServer server(status, targetHost);
    const QJsonObject listening = server.listening();
    QVERIFY2(listening.value("event").toString() == "listening", "redirect_server.py did not start");
    UploadSession session;
    session.uploader()->SetUploadParams("test-key-id", "test-key-secret",
                                        QStringLiteral("127.0.0.1:%1").arg(listening.value("port").toInt()));

    session.uploader()->UploadFile("a/b.zip");
    QVERIFY(session.waitForOutcomes());

    QCOMPARE(session.signalsSeen(), (QStringList{UploadSession::failure(299), "logUpload:false"}));
    // Long enough for a client that follows the answer to have connected.
    const QList<QJsonObject> events = server.eventsOnceAsked(300);
    const QList<QJsonObject> asked = Matching(events, "request", "redirector");
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].value("method").toString(), QString("PUT"));
    QCOMPARE(asked[0].value("body_bytes").toInt(), archive.size());
    QVERIFY(asked[0].value("authorization").toString().startsWith("OSS test-key-id:"));
    QVERIFY2(Matching(events, "connection", "target").isEmpty(),
             qPrintable("the redirect target " + listening.value("target").toString() + " was contacted"));
}

void UploadTransportTest::httpsUsesHttp11WhereHttp2IsOffered()
{
    QVERIFY(QSslSocket::supportsSsl());
    // A certificate for 127.0.0.1 from an authority that only this test trusts.
    TestPki pki;
    QVERIFY2(pki.makeServer("server", "test-ca"), qPrintable(pki.errorString()));
    pki.trustInQtConfiguration("test-ca");

    TestDataDir data;
    const QByteArray archive = randomBytes(300000, 10);
    data.writeFile("log_upload.zip", archive);
    NginxServer nginx(1 << 20);
    nginx.serveTls(pki.path("server.pem"), pki.path("server.key"));
    QVERIFY2(nginx.start(), qPrintable(nginx.errorString()));
    UploadSession session;
    session.uploader()->SetUploadParams("test-key-id", "test-key-secret", "https://" + nginx.host());

    session.uploader()->UploadFile("a/b.zip");
    QVERIFY(session.waitForOutcomes());

    QCOMPARE(session.signalsSeen(), QStringList{"logUpload:true"});
    QVERIFY(nginx.object("a/b.zip") == archive);
    // nginx's access log names the protocol of each request. It writes the
    // line once the answer is out, so the client may be there first.
    QTRY_VERIFY2_WITH_TIMEOUT(nginx.logs().contains("\"PUT /a/b.zip HTTP/1.1\" 201"), nginx.logs().constData(),
                              10000);
}

QTEST_GUILESS_MAIN(UploadTransportTest)
#include "tst_upload_transport.moc"
