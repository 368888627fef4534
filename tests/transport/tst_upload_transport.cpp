// How the upload travels, the same under Qt 5 and Qt 6 whatever their
// defaults: a redirect answer is never followed (the Authorization it would
// carry is valid for any body, on whichever host the answer names), and the
// request goes over HTTP/1.1 even to a TLS server that offers HTTP/2.
#include "nginx/nginxserver.h"
#include "upload/uploadsession.h"

#include "common/externalcheck.h"
#include "common/testdatadir.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// redirect_server.py, run for one test: a redirector on 127.0.0.1 and the
// host its answers point to.
class RedirectServer
{
public:
    RedirectServer(int status, const QString& targetHost)
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(TEST_PYTHON),
                       {QStringLiteral(REDIRECT_SERVER_PY), QStringLiteral("--status"), QString::number(status),
                        QStringLiteral("--target-host"), targetHost});
    }
    ~RedirectServer()
    {
        process_.closeWriteChannel(); // it ends when its stdin closes
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }

    // The first event, {"event": "listening", ...}, or an empty object.
    QJsonObject listening()
    {
        const QDeadlineTimer deadline(20000);
        while (!process_.canReadLine() && process_.waitForReadyRead(int(deadline.remainingTime()))) {
        }
        return process_.canReadLine() ? QJsonDocument::fromJson(process_.readLine()).object() : QJsonObject();
    }
    // Every later event, once the server has had `settleMs` to print them.
    QList<QJsonObject> eventsAfter(int settleMs)
    {
        QTest::qWait(settleMs);
        QList<QJsonObject> events;
        while (process_.waitForReadyRead(100) || process_.canReadLine()) {
            while (process_.canReadLine())
                events << QJsonDocument::fromJson(process_.readLine()).object();
        }
        return events;
    }

private:
    QProcess process_;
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
    const QList<QJsonObject> events = server.eventsAfter(300);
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
    QTemporaryDir pki;
    QVERIFY(pki.isValid());
    // One self-signed certificate for 127.0.0.1, trusted as its own authority.
    const QString cert = pki.filePath("server.pem");
    const QString key = pki.filePath("server.key");
    QString output;
    QCOMPARE(ExternalCheck::run("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                                            "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                                            "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                            "subjectAltName=IP:127.0.0.1"},
                                &output),
             0);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(tls.caCertificates() + QSslCertificate::fromPath(cert));
    QSslConfiguration::setDefaultConfiguration(tls);

    TestDataDir data;
    const QByteArray archive = randomBytes(300000, 10);
    data.writeFile("log_upload.zip", archive);
    NginxServer nginx(1 << 20);
    nginx.serveTls(cert, key);
    QVERIFY2(nginx.start(), qPrintable(nginx.errorString()));
    UploadSession session;
    session.uploader()->SetUploadParams("test-key-id", "test-key-secret", "https://" + nginx.host());

    session.uploader()->UploadFile("a/b.zip");
    QVERIFY(session.waitForOutcomes());

    QCOMPARE(session.signalsSeen(), QStringList{"logUpload:true"});
    QVERIFY(nginx.object("a/b.zip") == archive);
    // nginx's access log names the protocol of each request.
    const QByteArray logs = nginx.logs();
    QVERIFY2(logs.contains("\"PUT /a/b.zip HTTP/1.1\" 201"), logs.constData());
}

QTEST_GUILESS_MAIN(UploadTransportTest)
#include "tst_upload_transport.moc"
