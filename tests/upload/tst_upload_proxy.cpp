// Which proxy an upload goes through, and what a proxy's failures are
// reported with. Run in a network namespace of its own whose /etc/hosts
// sends upload.test and other.test to loopback (in_own_network.sh with
// proxy_hosts), with a receiver for HTTP and one for HTTPS (a certificate
// for both names) and proxy_server.py, which records every request it gets
// and forwards it to the receivers. Whether the upload went through the
// proxy or directly is what the proxy recorded; that it arrived whole is
// the receiver's stored object. The same cases run against the Qt 5 and
// the Qt 6 build.
// Cost: Python servers, about 50 small uploads, about 10 s (the silent
// proxies wait out a 2.5 s inactivity limit).
#include "captureserver.h"
#include "testpki.h"
#include "uploadsession.h"

#include "common/receiver.h"
#include "common/testdatadir.h"

#include <logupload/upload_proxy.h>

#include <QHostInfo>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QtTest>

namespace {

const char* const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "no_proxy",   "NO_PROXY",   "all_proxy",   "ALL_PROXY"};

// An application's own factory: a proxy for upload.test only.
class OnlyUploadTestFactory : public QNetworkProxyFactory
{
public:
    explicit OnlyUploadTestFactory(quint16 port)
        : port_(port)
    {
    }
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        if (query.peerHostName() == QLatin1String("upload.test"))
            return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port_)};
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }

private:
    quint16 port_;
};

using Environment = QMap<QString, QString>;

}

class UploadProxyTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void noProxyList_data();
    void noProxyList();
    void chosenByOneRule_data();
    void chosenByOneRule();
    void proxyFailures_data();
    void proxyFailures();
    void credentialsInTheSetting_data();
    void credentialsInTheSetting();

private:
    TestPki pki_;
    std::unique_ptr<TestDataDir> data_;
    std::unique_ptr<Receiver> http_;
    std::unique_ptr<Receiver> https_;
    std::unique_ptr<CaptureServer> proxy_;
    QByteArray archive_;

    // Sets exactly these proxy variables (%P: the forwarding proxy's port).
    void setEnvironment(const Environment& environment, quint16 proxyPort);
};

void UploadProxyTest::initTestCase()
{
    // A direct connection to upload.test must not leave the machine.
    if (!qEnvironmentVariableIsSet("LOGUPLOAD_TEST_OWN_NETWORK"))
        QSKIP("needs a network namespace of its own (in_own_network.sh)");
    const QHostInfo resolved = QHostInfo::fromName(QStringLiteral("upload.test"));
    QVERIFY2(!resolved.addresses().isEmpty() && resolved.addresses().first().isLoopback(),
             "upload.test must resolve to loopback (LOGUPLOAD_TEST_HOSTS)");

    QVERIFY2(pki_.makeServer("upload", "test-ca", "upload.test", "DNS:upload.test,DNS:other.test"),
             qPrintable(pki_.errorString()));
    pki_.trustInQtConfiguration("test-ca");
    data_.reset(new TestDataDir);
    QVERIFY(data_->isValid());
    archive_ = randomBytes(300000, 30);
    data_->writeFile(QStringLiteral("log_upload.zip"), archive_);

    http_.reset(new Receiver);
    QVERIFY2(http_->start(), qPrintable(http_->errorString()));
    Receiver::Options tls;
    tls.tlsCert = pki_.path("upload.pem");
    tls.tlsKey = pki_.path("upload.key");
    https_.reset(new Receiver(tls));
    QVERIFY2(https_->start(), qPrintable(https_->errorString()));
    proxy_.reset(new CaptureServer(QStringLiteral("proxy_server.py"),
                                   {"--upstream", QString::number(http_->port()), "--tls-upstream",
                                    QString::number(https_->port())}));
    QVERIFY2(proxy_->start(), qPrintable(proxy_->errorString()));
}

void UploadProxyTest::cleanup()
{
    setEnvironment({}, 0);
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

void UploadProxyTest::setEnvironment(const Environment& environment, quint16 proxyPort)
{
    for (const char* name : kProxyVariables)
        qunsetenv(name);
    for (auto it = environment.begin(); it != environment.end(); ++it)
        qputenv(it.key().toLatin1(), QString(it.value()).replace("%P", QString::number(proxyPort)).toLatin1());
}

void UploadProxyTest::noProxyList_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("direct");
    QTest::newRow("the name itself") << "upload.test" << 80 << "upload.test" << true;
    QTest::newRow("case ignored") << "upload.test" << 80 << "Upload.TEST" << true;
    QTest::newRow("a name under it") << "a.upload.test" << 80 << "upload.test" << true;
    QTest::newRow("a leading dot") << "upload.test" << 80 << ".test" << true;
    QTest::newRow("a leading star and dot") << "upload.test" << 80 << "*.test" << true;
    QTest::newRow("a trailing dot") << "upload.test" << 80 << "upload.test." << true;
    QTest::newRow("star alone") << "upload.test" << 80 << "*" << true;
    QTest::newRow("among others, spaces and commas") << "upload.test" << 80 << "a.invalid, upload.test b.invalid" << true;
    QTest::newRow("not at a label's start") << "upload.test" << 80 << "pload.test" << false;
    QTest::newRow("a longer name") << "upload.test" << 80 << "x.upload.test" << false;
    QTest::newRow("empty entries only") << "upload.test" << 80 << " , ," << false;
    QTest::newRow("the same port") << "upload.test" << 8080 << "upload.test:8080" << true;
    QTest::newRow("another port") << "upload.test" << 80 << "upload.test:8080" << false;
    QTest::newRow("an address") << "192.0.2.7" << 80 << "192.0.2.7" << true;
    QTest::newRow("an address's range") << "192.0.2.7" << 80 << "192.0.2.0/24" << true;
    QTest::newRow("outside the range") << "198.51.100.7" << 80 << "192.0.2.0/24" << false;
    QTest::newRow("no suffix match for addresses") << "10.192.0.2" << 80 << ".192.0.2" << false;
    QTest::newRow("IPv6 in brackets with a port") << "2001:db8::1" << 443 << "[2001:db8::1]:443" << true;
    QTest::newRow("IPv6 range") << "2001:db8::1" << 80 << "2001:db8::/32" << true;
}

// The list's matching alone, without a network.
void UploadProxyTest::noProxyList()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, list);
    QFETCH(bool, direct);
    QCOMPARE(NoProxyMatches(host, port, list.toLatin1()), direct);
}

void UploadProxyTest::chosenByOneRule_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<QString>("application"); // "", "proxy", "no proxy", "factory", "not the system's"
    QTest::addColumn<bool>("viaProxy");
    const QString proxy = QStringLiteral("http://127.0.0.1:%P");
    // Nothing listens on port 9 in the namespace: a proxy there would fail
    // the upload, so a success shows it was not used.
    const QString deadProxy = QStringLiteral("http://127.0.0.1:9");

    QTest::newRow("no variables") << "http" << "upload.test" << Environment{} << "" << false;
    QTest::newRow("http_proxy") << "http" << "upload.test" << Environment{{"http_proxy", proxy}} << "" << true;
    QTest::newRow("HTTP_PROXY") << "http" << "upload.test" << Environment{{"HTTP_PROXY", proxy}} << "" << true;
    QTest::newRow("http_proxy before HTTP_PROXY")
        << "http" << "upload.test" << Environment{{"http_proxy", proxy}, {"HTTP_PROXY", deadProxy}} << "" << true;
    QTest::newRow("http_proxy without a scheme")
        << "http" << "upload.test" << Environment{{"http_proxy", "127.0.0.1:%P"}} << "" << true;
    QTest::newRow("https_proxy, http target")
        << "http" << "upload.test" << Environment{{"https_proxy", deadProxy}} << "" << false;
    QTest::newRow("https_proxy") << "https" << "upload.test" << Environment{{"https_proxy", proxy}} << "" << true;
    QTest::newRow("HTTPS_PROXY") << "https" << "upload.test" << Environment{{"HTTPS_PROXY", proxy}} << "" << true;
    QTest::newRow("http_proxy, https target")
        << "https" << "upload.test" << Environment{{"http_proxy", proxy}} << "" << true;
    QTest::newRow("HTTP_PROXY, https target")
        << "https" << "upload.test" << Environment{{"HTTP_PROXY", proxy}} << "" << true;
    QTest::newRow("all_proxy is not read")
        << "http" << "upload.test" << Environment{{"all_proxy", deadProxy}, {"ALL_PROXY", deadProxy}} << "" << false;
    QTest::newRow("no_proxy names the target")
        << "http" << "upload.test" << Environment{{"http_proxy", deadProxy}, {"no_proxy", "upload.test"}} << ""
        << false;
    QTest::newRow("NO_PROXY names the target")
        << "http" << "upload.test" << Environment{{"http_proxy", deadProxy}, {"NO_PROXY", "upload.test"}} << ""
        << false;
    QTest::newRow("NO_PROXY names the target, https")
        << "https" << "upload.test" << Environment{{"HTTPS_PROXY", deadProxy}, {"NO_PROXY", ".test"}} << ""
        << false;
    QTest::newRow("NO_PROXY names another host")
        << "http" << "upload.test" << Environment{{"HTTP_PROXY", proxy}, {"NO_PROXY", "other.test"}} << "" << true;
    QTest::newRow("no_proxy before NO_PROXY")
        << "http" << "upload.test"
        << Environment{{"http_proxy", proxy}, {"no_proxy", "other.test"}, {"NO_PROXY", "upload.test"}} << ""
        << true;
    QTest::newRow("http_proxy, a loopback address")
        << "http" << "127.0.0.1" << Environment{{"http_proxy", deadProxy}} << "" << false;
    QTest::newRow("http_proxy, localhost") << "http" << "localhost" << Environment{{"http_proxy", deadProxy}} << ""
                                          << false;
    QTest::newRow("application proxy") << "http" << "upload.test" << Environment{} << "proxy" << true;
    QTest::newRow("application proxy, https") << "https" << "upload.test" << Environment{} << "proxy" << true;
    QTest::newRow("application proxy over the variables")
        << "http" << "upload.test" << Environment{{"http_proxy", deadProxy}, {"no_proxy", "upload.test"}}
        << "proxy" << true;
    QTest::newRow("application's no proxy over the variables")
        << "http" << "upload.test" << Environment{{"http_proxy", deadProxy}} << "no proxy" << false;
    QTest::newRow("application factory, its proxy")
        << "http" << "upload.test" << Environment{{"http_proxy", deadProxy}} << "factory" << true;
    QTest::newRow("application factory, no proxy")
        << "http" << "other.test" << Environment{{"http_proxy", deadProxy}} << "factory" << false;
    QTest::newRow("application turned the system's settings off")
        << "http" << "upload.test" << Environment{{"http_proxy", deadProxy}} << "not the system's" << false;
}

void UploadProxyTest::chosenByOneRule()
{
    QFETCH(QString, scheme);
    QFETCH(QString, name);
    QFETCH(Environment, environment);
    QFETCH(QString, application);
    QFETCH(bool, viaProxy);
    const quint16 proxyPort = proxy_->port();
    setEnvironment(environment, proxyPort);
    if (application == "proxy")
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", proxyPort));
    else if (application == "no proxy")
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    else if (application == "factory")
        QNetworkProxyFactory::setApplicationProxyFactory(new OnlyUploadTestFactory(proxyPort));
    else if (application == "not the system's")
        QNetworkProxyFactory::setUseSystemConfiguration(false);

    Receiver& receiver = scheme == "https" ? *https_ : *http_;
    const QString object = QStringLiteral("proxy/%1.zip")
                               .arg(QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-"));
    const int requestsBefore = int(proxy_->events("request").size());
    const int tunnelsBefore = int(proxy_->events("tunnel").size());
    UploadSession session;
    session.uploader()->SetUploadParams(receiver.options().keyId, receiver.options().secret,
                                        QStringLiteral("%1://%2:%3").arg(scheme, name).arg(receiver.port()));
    session.uploader()->UploadFile(object);
    QVERIFY(session.waitForOutcomes());
    QCOMPARE(session.signalsSeen(), QStringList{"logUpload:true"});
    QVERIFY(receiver.object(object) == archive_);

    const QList<QJsonObject> requests = proxy_->events("request").mid(requestsBefore);
    if (!viaProxy) {
        // Nothing at all went to the proxy, the signed header least of all.
        QCOMPARE(int(requests.size()), 0);
        return;
    }
    QCOMPARE(int(requests.size()), 1);
    const QString authority = QStringLiteral("%1:%2").arg(name).arg(receiver.port());
    if (scheme == "http") {
        QCOMPARE(requests[0].value("method").toString(), "PUT");
        QCOMPARE(requests[0].value("target").toString(), "http://" + authority + "/" + object);
        QVERIFY(requests[0].value("authorization").toBool());
        return;
    }
    // HTTPS through a tunnel: the proxy sees where to, and only ciphertext.
    QCOMPARE(requests[0].value("method").toString(), "CONNECT");
    QCOMPARE(requests[0].value("target").toString(), authority);
    QVERIFY(!requests[0].value("authorization").toBool());
    // The tunnel is told of once it closes: the connection is kept for the
    // next upload until the uploader goes.
    session.deleteUploader();
    QTRY_COMPARE_WITH_TIMEOUT(int(proxy_->events("tunnel").size()), tunnelsBefore + 1, 20000);
    const QJsonObject tunnel = proxy_->events("tunnel").value(tunnelsBefore);
    QVERIFY(tunnel.value("bytes").toInt() > archive_.size());
    QVERIFY(!tunnel.value("authorization_readable").toBool());
}

void UploadProxyTest::proxyFailures_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("answer");    // proxy_server.py's --answer, or "" for no proxy server
    QTest::addColumn<QString>("proxyUrl");  // %P: that proxy's port
    QTest::addColumn<int>("code");
    for (const QString scheme : {QStringLiteral("http"), QStringLiteral("https")}) {
        const QByteArray s = scheme.toLatin1();
        const bool tls = scheme == "https";
        QTest::newRow(s + ", nothing listens") << scheme << "" << "http://127.0.0.1:9" << 101;
        // Through an HTTP proxy for http:// its closing and its silence look
        // like the server's; before a tunnel is up they are the proxy's.
        QTest::newRow(s + ", closed unanswered") << scheme << "close" << "http://127.0.0.1:%P" << (tls ? 104 : 2);
        QTest::newRow(s + ", never answers") << scheme << "never" << "http://127.0.0.1:%P" << (tls ? 104 : 5);
        QTest::newRow(s + ", name not found") << scheme << "" << "http://proxy.invalid:3128" << 103;
        QTest::newRow(s + ", unknown scheme") << scheme << "" << "ftp://127.0.0.1:%P" << 103;
        QTest::newRow(s + ", 407") << scheme << "407" << "http://127.0.0.1:%P" << 105;
        // A plain HTTP proxy's answer can't be told from the server's.
        QTest::newRow(s + ", 403") << scheme << "403" << "http://127.0.0.1:%P" << (tls ? 101 : 201);
        QTest::newRow(s + ", 502") << scheme << "502" << "http://127.0.0.1:%P" << (tls ? 101 : 499);
    }
}

// A proxy that fails: each case with the code in the table of docs/using.md.
void UploadProxyTest::proxyFailures()
{
    QFETCH(QString, scheme);
    QFETCH(QString, answer);
    QFETCH(QString, proxyUrl);
    QFETCH(int, code);
    std::unique_ptr<CaptureServer> failing;
    if (!answer.isEmpty()) {
        failing.reset(new CaptureServer(QStringLiteral("proxy_server.py"), {"--answer", answer}));
        QVERIFY2(failing->start(), qPrintable(failing->errorString()));
    }
    setEnvironment({{scheme + "_proxy", proxyUrl}}, failing ? failing->port() : 0);
    Receiver& receiver = scheme == "https" ? *https_ : *http_;
    UploadSession session;
    session.uploader()->inactivityLimitMs = 2500;
    session.uploader()->SetUploadParams(receiver.options().keyId, receiver.options().secret,
                                        QStringLiteral("%1://upload.test:%2").arg(scheme).arg(receiver.port()));
    session.uploader()->UploadFile("failing/x.zip");
    QVERIFY(session.waitForOutcomes());
    QCOMPARE(session.signalsSeen(), UploadSession::reported(code));
    QVERIFY(receiver.object("failing/x.zip").isNull());
}

void UploadProxyTest::credentialsInTheSetting_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("http") << "http";
    QTest::newRow("https") << "https";
}

// A proxy that asks for credentials gets those of the proxy URL, escapes
// decoded, and the upload goes through.
void UploadProxyTest::credentialsInTheSetting()
{
    QFETCH(QString, scheme);
    CaptureServer proxy(QStringLiteral("proxy_server.py"),
                        {"--upstream", QString::number(http_->port()), "--tls-upstream",
                         QString::number(https_->port()), "--credentials", "proxy user:p@ss"});
    QVERIFY2(proxy.start(), qPrintable(proxy.errorString()));
    setEnvironment({{scheme + "_proxy", "http://proxy%20user:p%40ss@127.0.0.1:%P"}}, proxy.port());
    Receiver& receiver = scheme == "https" ? *https_ : *http_;
    const QString object = "credentials/" + scheme + ".zip";
    UploadSession session;
    session.uploader()->SetUploadParams(receiver.options().keyId, receiver.options().secret,
                                        QStringLiteral("%1://upload.test:%2").arg(scheme).arg(receiver.port()));
    session.uploader()->UploadFile(object);
    QVERIFY(session.waitForOutcomes());
    QCOMPARE(session.signalsSeen(), QStringList{"logUpload:true"});
    QVERIFY(receiver.object(object) == archive_);
    const QString wanted = "Basic " + QByteArray("proxy user:p@ss").toBase64();
    bool authenticated = false;
    for (const QJsonObject& request : proxy.events("request"))
        authenticated = authenticated || request.value("proxy_authorization").toString() == wanted;
    QVERIFY(authenticated);
}

QTEST_GUILESS_MAIN(UploadProxyTest)
#include "tst_upload_proxy.moc"
