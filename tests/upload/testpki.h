#ifndef TESTS_UPLOAD_TESTPKI_H
#define TESTS_UPLOAD_TESTPKI_H

#include <QString>
#include <QTemporaryDir>

// Certificate authorities and server certificates for 127.0.0.1, made by the
// build machine's openssl tool into a temporary folder: NAME.pem and
// NAME.key for each. EC P-256 keys, valid for two days.
class TestPki
{
public:
    // A certificate for 127.0.0.1 (subjectAltName IP, serverAuth) signed by
    // the authority `ca`, which is made first if it is not there yet.
    bool makeServer(const QString& name, const QString& ca);
    // The same with this common name and these alternative names (as
    // openssl's subjectAltName value, e.g. "DNS:a.example,IP:127.0.0.9";
    // empty: none).
    bool makeServer(const QString& name, const QString& ca, const QString& commonName,
                    const QString& alternativeNames);
    // What openssl said when one of them failed.
    QString errorString() const { return error_; }

    // Makes Qt's default TLS configuration trust the authority `ca` beside
    // the system's own, as a host that uses Qt's OpenSSL backend does.
    void trustInQtConfiguration(const QString& ca) const;

    QString path(const QString& file) const { return dir_.filePath(file); }

private:
    QTemporaryDir dir_;
    QString error_;

    bool openssl(const QStringList& args);
};

#endif
