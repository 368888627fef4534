#ifndef TOOLS_CLI_CA_FILE_H
#define TOOLS_CLI_CA_FILE_H

#include <QString>

// Adds the certificates of a PEM file to the authorities that Qt's default
// TLS configuration trusts, beside the system's, for every connection made
// from then on (the library's request takes that configuration when it is
// made). False, with a message for the user, when the file can't be read
// or holds no certificate.
bool TrustCaFile(const QString& path, QString* error);

#endif
