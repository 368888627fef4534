#ifndef LOGUPLOAD_CLI_UTF8_STREAM_H
#define LOGUPLOAD_CLI_UTF8_STREAM_H

class QTextStream;

// Makes the stream write UTF-8 whatever the locale says: the messages are
// Chinese, and scripts read the output as UTF-8. Qt 5 and Qt 6 name the
// encoding differently.
void UseUtf8(QTextStream& stream);

#endif
