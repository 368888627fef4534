#ifndef TESTS_BREVAK_BREVAKTESTSUPPORT_H
#define TESTS_BREVAK_BREVAKTESTSUPPORT_H

#include "brevak/brevak.h"
#include "common/testdatadir.h"

#include <QByteArray>
#include <QFileDevice>
#include <QList>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

// Reproducible file contents that deflate about as well as real logs and
// dumps do: timestamped text lines mixed with blocks of random bytes.
QByteArray sampleBytes(qint64 size, quint32 seed);

QByteArray readBytes(const QString& path);

// The folders of a data directory as ZipDirArchives packs them for
// logupload: log, database and dump (which may be missing), each into
// NAME.zip.
QList<BrevakFolder> dataFolders(const QString& dataDir);
// Fills them with small files, files of several pieces and an empty file
// each, so that each folder's pieces are still in the works when the next
// one's begin.
void fillDataFolders(const TestDataDir& data);

// A sparse file of `size` bytes at `path`, starting with `head`, with data
// near its start, near its end and, when it is that long, across the 4 GiB
// mark; the rest reads as zeros. Returns the path, or empty on failure.
QString makeSparseFile(const QString& path, const QByteArray& head, qint64 size);
// The modification time of a file or folder, in seconds since 1970, without
// following a link.
bool setModified(const QString& path, qint64 when);

// The names in `folder`, hidden ones included (to spot temporary files).
QStringList namesIn(const QString& folder);

// Python's zipfile view of an archive: {"comment", "entries": [{"name",
// "method", "flags", "date_time", "size", "compressed_size", "mode" and
// "msdos" (the upper and lower half of the external attributes), "system"
// (made by), "version_needed", "zip64" (a ZIP64 field in its central
// header), "is_dir"}]}. Empty when a strict reader refuses the archive.
QJsonObject zipInfo(const QString& zip);
// Python's zipfile view of the archives stored in an archive: {"files":
// how many regular files they hold, "bytes": the sum of their sizes}.
// Empty when a strict reader refuses one of them.
QJsonObject nestedSizes(const QString& zip);
// Empty when the two archives are the same bytes but for their entries'
// modification times; the reason otherwise.
QString sameButTimes(const QString& zip, const QString& other);

// Empty when the entry `name` of `zip` holds the bytes of `file` (or, with
// prefixOnly, a prefix of them); the reason otherwise.
QString entryMatchesFile(const QString& zip, const QString& name, const QString& file,
                         bool prefixOnly = false);
// Empty when the entry `name` of `zip` has the size and CRC-32 of `file`,
// the strict readers having checked its data against that CRC: cheaper than
// reading back entries of GiBs.
QString entryHasCrcOf(const QString& zip, const QString& name, const QString& file);

// While it lives, TZ in this process's environment is `tz`, and the C
// runtime has read it: on POSIX the process's local time, on Windows the C
// runtime's alone (Windows' own zone stays as it is).
class TzVariable
{
public:
    explicit TzVariable(const QByteArray& tz);
    ~TzVariable();

private:
    QByteArray old_;
    bool hadOld_;
};

// How many files this process has open (on Windows: handles of any kind).
int openFiles();
// How many threads this process runs, the calling one included.
int threadCount();

class HeldFile;

// While it lives, this process can't read `path`, a file or a folder, as
// each platform makes it: on POSIX its mode is 000, and this thread drops
// the capabilities with which root would read it all the same; on Windows
// another process holds it open sharing nothing.
class Unreadable
{
public:
    explicit Unreadable(const QString& path);
    ~Unreadable();
    bool isValid() const { return valid_; }

private:
    QString path_;
    bool valid_ = false;
    bool dropped_ = false;
    std::unique_ptr<HeldFile> held_;
};

#ifndef Q_OS_WIN
// While it lives, `path` has `permissions`, and this thread is held to
// them as any user is: it drops the capabilities with which root would
// pass them. Windows keeps no such bits on folders.
class HeldToPermissions
{
public:
    HeldToPermissions(const QString& path, QFileDevice::Permissions permissions);
    ~HeldToPermissions();
    bool isValid() const { return valid_; }

private:
    QString path_;
    QFileDevice::Permissions old_;
    bool valid_ = false;
    bool dropped_ = false;
};

// While it lives, the process may write no file beyond `bytes` (writes past
// that fail with EFBIG instead of killing the process). Windows has no such
// limit: there a full volume stands in (tst_windows_faults.cpp).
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

#endif
