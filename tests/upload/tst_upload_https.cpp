// A host that names its scheme: HTTPS to a local TLS receiver whose
// certificate authority the test makes with the openssl tool, and plain HTTP
// when asked for by name. The authority is trusted as each TLS backend of Qt
// lets a host trust one: added to Qt's default configuration (OpenSSL), or,
// with UPLOAD_TLS_BACKEND=schannel, put into the system's Root store, here
// that of the test's own Wine prefix (Schannel, Windows' own TLS, which Qt 6
// offers beside OpenSSL).
#include "testpki.h"
#include "uploadsession.h"

#include "common/buildmachine.h"
#include "common/externalcheck.h"
#include "common/receiver.h"
#include "common/testdatadir.h"

#include <QRegularExpression>
#include <QSslSocket>
#include <QtTest>

class UploadHttpsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void schemeInTheHost_data();
    void schemeInTheHost();
    void untrustedCertificateFails();
    void serverNameIsChecked_data();
    void serverNameIsChecked();

private:
    TestPki pki_;
    QString backend_ = qEnvironmentVariable("UPLOAD_TLS_BACKEND");
    bool inRootStore_ = false;

    bool rootStore(const QString& action);
};

// wine_root_store.py, on the build machine: the Wine prefix is the one the
// test runs in.
bool UploadHttpsTest::rootStore(const QString& action)
{
    QString output;
    const int status = ExternalCheck::run(
        QStringLiteral(TEST_PYTHON),
        {QStringLiteral(TEST_TOOLS_DIR "/wine_root_store.py"), action, hostPath(pki_.path("test-ca.pem"))}, &output);
    if (status != 0)
        qWarning("wine_root_store.py %s: %s", qPrintable(action), qPrintable(output));
    return status == 0;
}

void UploadHttpsTest::initTestCase()
{
    if (!backend_.isEmpty()) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 1, 0)
        // Before any socket exists: the backend is chosen once.
        QVERIFY2(QSslSocket::setActiveBackend(backend_),
                 qPrintable(QSslSocket::availableBackends().join(' ')));
#else
        QFAIL("Qt 5 has one TLS backend");
#endif
    }
    QVERIFY(QSslSocket::supportsSsl());
    QVERIFY2(pki_.makeServer("trusted", "test-ca"), qPrintable(pki_.errorString()));
    QVERIFY2(pki_.makeServer("untrusted", "unknown-ca"), qPrintable(pki_.errorString()));
    // Only the test's authority is trusted; unknown-ca stays unknown.
    if (backend_ == "schannel") {
        QVERIFY(rootStore("add"));
        inRootStore_ = true;
        return;
    }
    pki_.trustInQtConfiguration("test-ca");
}

void UploadHttpsTest::cleanupTestCase()
{
    if (inRootStore_)
        QVERIFY(rootStore("remove"));
}

void UploadHttpsTest::schemeInTheHost_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("tlsMax");
    QTest::newRow("https://") << true << "https://" << QString();
    QTest::newRow("HTTPS:// in capitals") << true << "HTTPS://" << QString();
    QTest::newRow("https:// to a server of TLS 1.2 at most") << true << "https://" << "1.2";
    QTest::newRow("http://") << false << "http://" << QString();
}

void UploadHttpsTest::schemeInTheHost()
{
    QFETCH(bool, tls);
    QFETCH(QString, scheme);
    QFETCH(QString, tlsMax);
    TestDataDir data;
    const QByteArray archive = randomBytes(200000, 8);
    data.writeFile("log_upload.zip", archive);
    Receiver::Options options;
    if (tls) {
        options.tlsCert = pki_.path("trusted.pem");
        options.tlsKey = pki_.path("trusted.key");
        options.tlsMax = tlsMax;
    }
    Receiver receiver(options);
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    UploadSession session;
    session.uploader()->SetUploadParams(options.keyId, options.secret, scheme + receiver.host());

    session.uploader()->UploadFile("a/b.zip");
    QVERIFY(session.waitForOutcomes());

    QCOMPARE(session.signalsSeen(), QStringList{"logUpload:true"});
    QVERIFY(receiver.object("a/b.zip") == archive);
    // The scheme is not part of what is signed.
    QVERIFY(receiver.events("stored").value(0).value("signature_ok").toBool());
    const QList<QJsonObject> handshakes = receiver.events("tls");
    QCOMPARE(int(handshakes.size()), tls ? 1 : 0);
    if (!tlsMax.isEmpty())
        QCOMPARE(handshakes[0].value("version").toString(), "TLSv" + tlsMax);
}

void UploadHttpsTest::untrustedCertificateFails()
{
    TestDataDir data;
    data.writeFile("log_upload.zip", "zip");
    Receiver::Options options;
    options.tlsCert = pki_.path("untrusted.pem");
    options.tlsKey = pki_.path("untrusted.key");
    Receiver receiver(options);
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    UploadSession session;
    session.uploader()->SetUploadParams(options.keyId, options.secret, "https://" + receiver.host());

    session.uploader()->UploadFile("a/b.zip");
    QVERIFY(session.waitForOutcomes());

    // SslHandshakeFailedError; nothing of the request got through.
    QCOMPARE(session.signalsSeen(), (QStringList{UploadSession::failure(6), "logUpload:false"}));
    // OpenSSL refuses the chain in the handshake; Qt's Schannel backend
    // checks it once the handshake is done, and then hangs up.
    QVERIFY(receiver.waitFor(backend_ == "schannel" ? "tls" : "tls_failed"));
    QVERIFY(receiver.events("request").isEmpty());
    QVERIFY(receiver.objectNames().isEmpty());
}

void UploadHttpsTest::serverNameIsChecked_data()
{
    QTest::addColumn<QString>("host"); // the host setting's name, before ":PORT"
    QTest::addColumn<QString>("commonName");
    QTest::addColumn<QString>("alternativeNames");
    QTest::addColumn<bool>("accepted");

    // The common name counts only when there are no alternative names.
    QTest::newRow("common name matches, alternative names do not")
        << "127.0.0.1" << "127.0.0.1" << "DNS:wrong.example,IP:127.0.0.9" << false;
    QTest::newRow("common name matches, a DNS alternative name does not")
        << "localhost" << "localhost" << "DNS:wrong.example" << false;
    QTest::newRow("an IP alternative name does not name a DNS host")
        << "localhost" << "localhost" << "IP:127.0.0.1" << false;
    QTest::newRow("a DNS alternative name does not name an address")
        << "127.0.0.1" << "127.0.0.1" << "DNS:127.0.0.1" << false;
    QTest::newRow("alternative name matches, common name does not")
        << "127.0.0.1" << "wrong.example" << "DNS:wrong.example,IP:127.0.0.1" << true;
    QTest::newRow("a DNS alternative name in other case")
        << "localhost" << "wrong.example" << "DNS:LocalHost" << true;
    QTest::newRow("no alternative names, the common name matches") << "localhost" << "localhost" << "" << true;
    QTest::newRow("no alternative names, an address as the common name") << "127.0.0.1" << "127.0.0.1" << ""
                                                                          << true;
    QTest::newRow("no alternative names, the common name does not match")
        << "localhost" << "wrong.example" << "" << false;
}

void UploadHttpsTest::serverNameIsChecked()
{
    if (backend_ == "schannel")
        QSKIP("certificates of the test's own authority are made per test case; the Root store holds one");
    QFETCH(QString, host);
    QFETCH(QString, commonName);
    QFETCH(QString, alternativeNames);
    QFETCH(bool, accepted);
    const QString name = QStringLiteral("named-%1").arg(QTest::currentDataTag()).replace(QRegularExpression("\\W"), "-");
    QVERIFY2(pki_.makeServer(name, "test-ca", commonName, alternativeNames), qPrintable(pki_.errorString()));
    TestDataDir data;
    const QByteArray archive = randomBytes(50000, 12);
    data.writeFile("log_upload.zip", archive);
    Receiver::Options options;
    options.tlsCert = pki_.path(name + ".pem");
    options.tlsKey = pki_.path(name + ".key");
    Receiver receiver(options);
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    UploadSession session;
    session.uploader()->SetUploadParams(options.keyId, options.secret,
                                        QStringLiteral("https://%1:%2").arg(host).arg(receiver.port()));

    session.uploader()->UploadFile("a/b.zip");
    QVERIFY(session.waitForOutcomes());

    if (accepted) {
        QCOMPARE(session.signalsSeen(), QStringList{"logUpload:true"});
        QVERIFY(receiver.object("a/b.zip") == archive);
        return;
    }
    QCOMPARE(session.signalsSeen(), (QStringList{UploadSession::failure(6), "logUpload:false"}));
    // The handshake ended (in it, where Qt's own check refuses; after it,
    // where only the alternative names do), and nothing of the request
    // went out: no request line, no signed header.
    QTRY_VERIFY_WITH_TIMEOUT(!receiver.events("tls_failed").isEmpty() || !receiver.events("tls").isEmpty(),
                             20000);
    QTest::qWait(200); // a request line would have been read by now
    QVERIFY(receiver.events("request").isEmpty());
    QVERIFY(receiver.objectNames().isEmpty());
    // Not sent again either.
    QCOMPARE(receiver.events("tls").size() + receiver.events("tls_failed").size(), 1);
}

QTEST_GUILESS_MAIN(UploadHttpsTest)
#include "tst_upload_https.moc"
