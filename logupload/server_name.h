#ifndef LOGUPLOAD_SERVER_NAME_H
#define LOGUPLOAD_SERVER_NAME_H

#include <QString>

class QSslCertificate;

// Whether a server certificate names host (a DNS name in its ASCII form, or
// an IP address), as RFC 6125 has clients check it: against the
// certificate's alternative names (DNS names and IP addresses) when it has
// any, and against its common name only when it has none. Qt 5.15 and 6.4
// accept a common name that matches also when the alternative names do
// not. Names compare without regard to case and to a trailing dot; "*" may
// stand for one whole leftmost label, with two labels at least after it,
// and never for part of an IP address.
bool CertificateNamesHost(const QSslCertificate& certificate, const QString& host);

#endif
