#ifndef TOOLS_CLI_SIZE_TEXT_H
#define TOOLS_CLI_SIZE_TEXT_H

#include <QString>

// "512 bytes", "1 byte", "12.3 KiB", "4.0 MiB".
QString SizeText(qint64 bytes);

#endif
