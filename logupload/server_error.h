#ifndef LOGUPLOAD_SERVER_ERROR_H
#define LOGUPLOAD_SERVER_ERROR_H

#include <QByteArray>
#include <QString>

// The service's own error code from the start of its error answer, an XML
// document such as <Error><Code>NoSuchBucket</Code>...</Error>; empty when
// there is none, or what stands there is not a code (1 to 64 ASCII letters,
// digits, ".", "_" or "-"): it reaches the user's screen.
QString ServerErrorCode(const QByteArray& answerStart);

#endif
