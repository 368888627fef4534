#ifndef TESTS_BREVAK_BREVAKTESTSUPPORT_H
#define TESTS_BREVAK_BREVAKTESTSUPPORT_H

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <time.h>

// Reproducible file contents that deflate about as well as real logs and
// dumps do: timestamped text lines mixed with blocks of random bytes.
QByteArray sampleBytes(qint64 size, quint32 seed);

QByteArray readBytes(const QString& path);

// A sparse file of `size` bytes at `path`, starting with `head`, with data
// near its start, near its end and, when it is that long, across the 4 GiB
// mark; the rest reads as zeros. Returns the path, or empty on failure.
QString makeSparseFile(const QString& path, const QByteArray& head, qint64 size);
bool setModified(const QString& path, time_t when);

// The names in `folder`, hidden ones included (to spot temporary files).
QStringList namesIn(const QString& folder);

// Python's zipfile view of an archive: {"comment", "entries": [{"name",
// "method", "flags", "date_time", "size", "compressed_size", "mode" and
// "msdos" (the upper and lower half of the external attributes), "system"
// (made by), "version_needed", "zip64" (a ZIP64 field in its central
// header), "is_dir"}]}. Empty when a strict reader refuses the archive.
QJsonObject zipInfo(const QString& zip);

// Empty when the entry `name` of `zip` holds the bytes of `file` (or, with
// prefixOnly, a prefix of them); the reason otherwise.
QString entryMatchesFile(const QString& zip, const QString& name, const QString& file,
                         bool prefixOnly = false);
// Empty when the entry `name` of `zip` has the size and CRC-32 of `file`,
// the strict readers having checked its data against that CRC: cheaper than
// reading back entries of GiBs.
QString entryHasCrcOf(const QString& zip, const QString& name, const QString& file);

// While it lives, this thread's file access obeys the permission bits even
// when it runs as root (it drops the capabilities that override them), so
// that a file with mode 000 really can't be read.
class PermissionsEnforced
{
public:
    PermissionsEnforced();
    ~PermissionsEnforced();
    bool isValid() const { return valid_; }

private:
    bool valid_ = false;
    bool dropped_ = false;
};

// While it lives, the process may write no file beyond `bytes` (writes past
// that fail with EFBIG instead of killing the process).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    bool isValid() const { return valid_; }

private:
    bool valid_ = false;
    qint64 oldSoft_ = 0;
};

#endif
