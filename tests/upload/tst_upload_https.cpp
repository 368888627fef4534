// A host that names its scheme: HTTPS to a local TLS receiver whose
// certificate authority the test makes with the openssl tool and adds to
// Qt's default configuration, and plain HTTP when asked for by name.
#include "uploadsession.h"

#include "common/externalcheck.h"
#include "common/receiver.h"
#include "common/testdatadir.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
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
    QTemporaryDir pki_;
    QString openssl(const QStringList& args) const;
    // A key and a certificate for 127.0.0.1 in pki_, signed by the
    // authority `ca` (made first if needed).
    bool makeServer(const QString& name, const QString& ca);
    QString path(const QString& file) const { return pki_.filePath(file); }
};

QString UploadHttpsTest::openssl(const QStringList& args) const
{
    QString output;
    return ExternalCheck::run("openssl", args, &output) == 0 ? QString() : output;
}

bool UploadHttpsTest::makeServer(const QString& name, const QString& ca)
{
    const QStringList ecKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    if (!QFile::exists(path(ca + ".pem"))) {
        const QString error = openssl(QStringList{"req", "-x509"} + ecKey
                                      + QStringList{"-keyout", path(ca + ".key"), "-out", path(ca + ".pem"),
                                                    "-days", "2", "-subj", "/CN=" + ca});
        if (!error.isEmpty()) {
            qWarning("%s", qPrintable(error));
            return false;
        }
    }
    QFile extensions(path(name + ".ext"));
    if (!extensions.open(QIODevice::WriteOnly)
        || extensions.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n") < 0)
        return false;
    extensions.close();
    QString error = openssl(QStringList{"req"} + ecKey
                            + QStringList{"-keyout", path(name + ".key"), "-out", path(name + ".csr"),
                                          "-subj", "/CN=127.0.0.1"});
    if (error.isEmpty())
        error = openssl({"x509", "-req", "-in", path(name + ".csr"), "-CA", path(ca + ".pem"), "-CAkey",
                         path(ca + ".key"), "-CAcreateserial", "-days", "2", "-extfile",
                         path(name + ".ext"), "-out", path(name + ".pem")});
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return error.isEmpty();
}

void UploadHttpsTest::initTestCase()
{
    QVERIFY(QSslSocket::supportsSsl());
    QVERIFY(pki_.isValid());
    QVERIFY(makeServer("trusted", "test-ca"));
    QVERIFY(makeServer("untrusted", "unknown-ca"));
    // Only the test's authority is added; unknown-ca stays unknown.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(tls.caCertificates() + QSslCertificate::fromPath(path("test-ca.pem")));
    QSslConfiguration::setDefaultConfiguration(tls);
}

void UploadHttpsTest::schemeInTheHost_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("scheme");
    QTest::newRow("https://") << true << "https://";
    QTest::newRow("HTTPS:// in capitals") << true << "HTTPS://";
    QTest::newRow("http://") << false << "http://";
}

void UploadHttpsTest::schemeInTheHost()
{
    QFETCH(bool, tls);
    QFETCH(QString, scheme);
    TestDataDir data;
    const QByteArray archive = randomBytes(200000, 8);
    data.writeFile("log_upload.zip", archive);
    Receiver::Options options;
    if (tls) {
        options.tlsCert = path("trusted.pem");
        options.tlsKey = path("trusted.key");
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
}

void UploadHttpsTest::untrustedCertificateFails()
{
    TestDataDir data;
    data.writeFile("log_upload.zip", "zip");
    Receiver::Options options;
    options.tlsCert = path("untrusted.pem");
    options.tlsKey = path("untrusted.key");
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
