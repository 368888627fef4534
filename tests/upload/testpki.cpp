#include "testpki.h"

#include "common/buildmachine.h"
#include "common/externalcheck.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

bool TestPki::openssl(const QStringList& args)
{
    QString output;
    if (ExternalCheck::run(QStringLiteral("openssl"), args, &output) == 0)
        return true;
    error_ = output;
    return false;
}

bool TestPki::makeServer(const QString& name, const QString& ca)
{
    return makeServer(name, ca, QStringLiteral("127.0.0.1"), QStringLiteral("IP:127.0.0.1"));
}

bool TestPki::makeServer(const QString& name, const QString& ca, const QString& commonName,
                         const QString& alternativeNames)
{
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    // openssl is the build machine's: it names the files by its paths.
    const auto file = [this](const QString& f) { return hostPath(path(f)); };
    const QStringList ecKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    if (!QFile::exists(path(ca + ".pem"))
        && !openssl(QStringList{"req", "-x509"} + ecKey
                    + QStringList{"-keyout", file(ca + ".key"), "-out", file(ca + ".pem"), "-days", "2",
                                  "-subj", "/CN=" + ca}))
        return false;
    QFile extensions(path(name + ".ext"));
    if (!extensions.open(QIODevice::WriteOnly)
        || extensions.write((alternativeNames.isEmpty() ? QByteArray()
                                                        : "subjectAltName=" + alternativeNames.toUtf8() + "\n")
                            + "extendedKeyUsage=serverAuth\n")
               < 0) {
        error_ = QStringLiteral("cannot write ") + extensions.fileName();
        return false;
    }
    extensions.close();
    return openssl(QStringList{"req"} + ecKey
                   + QStringList{"-keyout", file(name + ".key"), "-out", file(name + ".csr"), "-subj",
                                 "/CN=" + commonName})
           && openssl({"x509", "-req", "-in", file(name + ".csr"), "-CA", file(ca + ".pem"), "-CAkey",
                       file(ca + ".key"), "-CAcreateserial", "-days", "2", "-extfile", file(name + ".ext"),
                       "-out", file(name + ".pem")});
}

void TestPki::trustInQtConfiguration(const QString& ca) const
{
    // systemCaCertificates(), not the default configuration's list, which
    // Qt may fill only on demand (it does on Windows): a list set here ends
    // that loading.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + QSslCertificate::fromPath(path(ca + ".pem")));
    QSslConfiguration::setDefaultConfiguration(tls);
}
