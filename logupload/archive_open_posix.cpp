#include "archive_open.h"

bool OpenArchiveForReading(QFile* file, const QString& path)
{
    file->setFileName(path);
    return file->open(QIODevice::ReadOnly);
}
