/*
 * Reads a PEM file up to a size limit, collects its certificates and adds them to a copy of Qt's
 * default TLS configuration, which then becomes the default. Every check comes before that last
 * step, so a failure leaves the default as it was.
 */
#include "ca_file.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

namespace {

// Every public authority there is, as one bundle, takes about 200 KiB.
constexpr qint64 kMaxBytes = 16 << 20;

}

bool TrustCaFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "cannot read the --ca-file " + path + ": " + file.errorString() + ".";
        return false;
    }
    // One byte more than the limit is asked for, so a larger file shows itself without being read
    // whole.
    const QByteArray pem = file.read(kMaxBytes + 1);
    if (pem.size() > kMaxBytes) {
        *error = "the --ca-file " + path + " is larger than 16 MiB: not a file of certificates.";
        return false;
    }
    if (!QSslSocket::supportsSsl()) {
        *error = QStringLiteral("--ca-file can't be used: this Qt has no TLS.");
        return false;
    }
    QList<QSslCertificate> certificates;
    for (const QSslCertificate& certificate : QSslCertificate::fromData(pem, QSsl::Pem)) {
        if (!certificate.isNull())
            certificates << certificate;
    }
    if (certificates.isEmpty()) {
        *error = "the --ca-file " + path + " holds no certificate in PEM form "
                 "(-----BEGIN CERTIFICATE-----).";
        return false;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(tls);
    return true;
}
