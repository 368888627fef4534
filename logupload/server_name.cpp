#include "server_name.h"

#include <QHostAddress>
#include <QSslCertificate>
#include <QStringList>

namespace {

QString Normalized(const QString& name)
{
    QString lower = name.trimmed().toLower();
    if (lower.endsWith(QLatin1Char('.')))
        lower.chop(1);
    return lower;
}

bool NameMatches(const QString& pattern, const QString& host)
{
    const QString p = Normalized(pattern);
    if (p.isEmpty())
        return false;
    if (p == host)
        return true;
    // A wildcard only as the whole leftmost label: "f*.example.com" and
    // "*.com" name no host here.
    if (!p.startsWith(QLatin1String("*.")))
        return false;
    const QStringList patternLabels = p.split(QLatin1Char('.'));
    const QStringList hostLabels = host.split(QLatin1Char('.'));
    if (patternLabels.size() < 3 || patternLabels.size() != hostLabels.size() || hostLabels.first().isEmpty())
        return false;
    for (int i = 1; i < patternLabels.size(); ++i) {
        if (patternLabels[i].isEmpty() || patternLabels[i].contains(QLatin1Char('*'))
            || patternLabels[i] != hostLabels[i])
            return false;
    }
    return true;
}

bool AddressMatches(const QString& text, const QHostAddress& address)
{
    const QHostAddress named(text.trimmed());
    return !named.isNull() && named.isEqual(address, QHostAddress::StrictConversion);
}

}

bool CertificateNamesHost(const QSslCertificate& certificate, const QString& host)
{
    if (certificate.isNull())
        return false;
    const QString name = Normalized(host);
    QString bare = name;
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']')))
        bare = bare.mid(1, bare.size() - 2);
    const QHostAddress address(bare);
    const bool isAddress = !address.isNull();

    const auto alternatives = certificate.subjectAlternativeNames();
    const QList<QString> dnsNames = alternatives.values(QSsl::DnsEntry);
    const QList<QString> addresses = alternatives.values(QSsl::IpAddressEntry);
    if (!dnsNames.isEmpty() || !addresses.isEmpty()) {
        if (isAddress) {
            for (const QString& entry : addresses)
                if (AddressMatches(entry, address))
                    return true;
            return false;
        }
        for (const QString& entry : dnsNames)
            if (NameMatches(entry, name))
                return true;
        return false;
    }
    for (const QString& commonName : certificate.subjectInfo(QSslCertificate::CommonName)) {
        if (isAddress ? AddressMatches(commonName, address) : NameMatches(commonName, name))
            return true;
    }
    return false;
}
