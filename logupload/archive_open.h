#ifndef LOGUPLOAD_ARCHIVE_OPEN_H
#define LOGUPLOAD_ARCHIVE_OPEN_H

#include <QFile>
#include <QString>

// Opens the archive at `path` into `file` for reading, so that a new archive
// may take its place while it is read: on POSIX a rename does that anyway;
// on Windows the file is opened sharing deletion as well as reading and
// writing (Qt's own open shares only these two), which lets ZipLogs replace
// it (archive_open_posix.cpp, archive_open_windows.cpp).
bool OpenArchiveForReading(QFile* file, const QString& path);

#endif
