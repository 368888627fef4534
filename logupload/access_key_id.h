#ifndef LOGUPLOAD_ACCESS_KEY_ID_H
#define LOGUPLOAD_ACCESS_KEY_ID_H

#include <QString>

// Whether the access key id can go into the Authorization header as it is.
// It goes there unescaped, so a control character (CR, LF, NUL, tab, DEL or
// one of U+0080 to U+009F) would end that header on the wire and add others
// to the request, or a second request after it. Every other character is
// valid there (non-ASCII as its UTF-8 bytes).
bool IsSendableAccessKeyId(const QString& keyId);

#endif
