// A host that names its scheme: HTTPS to a local TLS receiver whose
// certificate authority the test makes with the openssl tool and adds to
// Qt's default configuration, and plain HTTP when asked for by name.
#include "testpki.h"
#include "uploadsession.h"

#include "common/receiver.h"
#include "common/testdatadir.h"

#include <QSslSocket>
#include <QtTest>

class UploadHttpsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void schemeInTheHost_data();
    void schemeInTheHost();
    void untrustedCertificateFails();

private:
    TestPki pki_;
};

void UploadHttpsTest::initTestCase()
{
    QVERIFY(QSslSocket::supportsSsl());
    QVERIFY2(pki_.makeServer("trusted", "test-ca"), qPrintable(pki_.errorString()));
    QVERIFY2(pki_.makeServer("untrusted", "unknown-ca"), qPrintable(pki_.errorString()));
    // Only the test's authority is added; unknown-ca stays unknown.
    pki_.trustInQtConfiguration("test-ca");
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
    QVERIFY(receiver.waitFor("tls_failed"));
    QVERIFY(receiver.events("request").isEmpty());
    QVERIFY(receiver.objectNames().isEmpty());
}

QTEST_GUILESS_MAIN(UploadHttpsTest)
#include "tst_upload_https.moc"
