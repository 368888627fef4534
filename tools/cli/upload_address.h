#ifndef TOOLS_CLI_UPLOAD_ADDRESS_H
#define TOOLS_CLI_UPLOAD_ADDRESS_H

#include <QString>
#include <QUrl>

// Where the library sends an object, for the report: the host's own scheme
// when it starts with http:// or https:// (in any case), else http://; then
// "/" and the object name. User information in the host is dropped, so no
// password reaches the output.
QUrl UploadAddress(const QString& host, const QString& objectName);

#endif
