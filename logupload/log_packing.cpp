#include "log_packing.h"

#include <brevak/brevak.h>
#include <brevak/brevakcontrol.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <new>

namespace {

const char* const folders[] = {"log", "database", "dump"};

// A lock file that names no process (its writer was killed before it wrote
// one, or it is not Qt's) is taken for left behind once it is this old;
// younger, it may be one being written.
constexpr qint64 unreadableLockAge = 10;

// How long each try for the lock waits: a cancel is seen between tries.
int lockTryMs(const BrevakControl* control)
{
    return control ? 100 : 1000;
}

// Waits until this process is the one that packs into the data directory.
// A lock left by a process that died is taken over; one held by a live
// process never is, however long it packs.
LogPacking::Outcome lockDataDirectory(QLockFile* lock, const QString& lockPath, const BrevakControl* control)
{
    lock->setStaleLockTime(0);
    for (;;) {
        if (control && control->isCancelled())
            return LogPacking::Cancelled;
        if (lock->tryLock(lockTryMs(control)))
            return LogPacking::Packed;
        // The data directory does not take the lock file: nothing can be
        // packed there.
        if (lock->error() == QLockFile::PermissionError)
            return LogPacking::DirectoryUnwritable;
        if (lock->error() != QLockFile::LockFailedError)
            return LogPacking::Failed;
        qint64 pid;
        QString hostName;
        QString appName;
        const QFileInfo info(lockPath);
        if (!lock->getLockInfo(&pid, &hostName, &appName) && info.exists()
            && info.lastModified().secsTo(QDateTime::currentDateTime()) > unreadableLockAge)
            lock->removeStaleLockFile();
    }
}

// What an earlier version left: the folders' archives once were files of
// their own beside the upload archive.
void removeFormerIntermediates(const QString& dataDir)
{
    for (const char* folder : folders)
        QFile::remove(dataDir + "/" + folder + ".zip");
}

// The folder of the data directory that a path the archive library names
// lies in, if any.
QString folderOf(const QString& dataDir, const QString& path)
{
    const QString relative = QDir(dataDir).relativeFilePath(path);
    const QString first = relative.section(QLatin1Char('/'), 0, 0);
    for (const char* folder : folders) {
        if (first == QLatin1String(folder))
            return first;
    }
    return QString();
}

LogPacking::Outcome outcomeOf(BrevakControl::Error error)
{
    switch (error) {
    case BrevakControl::NoError:
        return LogPacking::Packed;
    case BrevakControl::Cancelled:
        return LogPacking::Cancelled;
    case BrevakControl::FolderMissing:
        return LogPacking::FolderMissing;
    case BrevakControl::FolderUnreadable:
        return LogPacking::FolderUnreadable;
    case BrevakControl::TargetUnwritable:
        return LogPacking::DirectoryUnwritable;
    case BrevakControl::DiskFull:
        return LogPacking::DiskFull;
    case BrevakControl::OutOfResources:
        return LogPacking::OutOfResources;
    case BrevakControl::OtherError:
        break;
    }
    return LogPacking::Failed;
}

// Packs the three folders straight into the upload archive: each folder's
// archive is one of its entries, never a file of its own. dump alone may be
// missing: the upload archive then holds the other two. A file left out of
// a folder (a locked log) does not keep the rest from being sent.
LogPacking pack(const QString& dataDir, const QString& archivePath, BrevakControl* control)
{
    LogPacking result;
    QList<BrevakFolder> packed;
    for (const char* folder : folders) {
        BrevakFolder f;
        f.folder = dataDir + "/" + folder;
        f.entryName = QString::fromUtf8(folder) + ".zip";
        f.optional = qstrcmp(folder, "dump") == 0;
        packed << f;
    }
    Brevak brevak;
    if (brevak.ZipDirArchives(packed, archivePath, QString::fromUtf8(""), control)) {
        result.outcome = LogPacking::Packed;
        return result;
    }
    if (!control)
        return result;
    result.outcome = outcomeOf(control->error());
    if (result.outcome == LogPacking::Packed)
        result.outcome = LogPacking::Failed; // failed without saying why
    result.folder = folderOf(dataDir, control->errorPath());
    // A folder that is not there is named, whatever the archive library
    // made of it.
    if (result.outcome != LogPacking::Cancelled) {
        for (const BrevakFolder& f : packed) {
            if (!f.optional && !QFileInfo(f.folder).isDir()) {
                result.outcome = LogPacking::FolderMissing;
                result.folder = f.entryName.chopped(4);
                break;
            }
        }
    }
    return result;
}

LogPacking packAlone(const QString& archiveName, BrevakControl* control)
{
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString archivePath = dataDir + "/" + archiveName;
    // One packer per data directory, in any process, so that each upload
    // archive is wholly one call's; the lock also tells that what
    // temporaries lie beside the archive were left by a packer killed.
    const QString lockPath = archivePath + ".lock";
    QLockFile lock(lockPath);
    LogPacking result;
    result.outcome = lockDataDirectory(&lock, lockPath, control);
    if (result.outcome != LogPacking::Packed)
        return result;
    Brevak::RemoveTemporaries(archivePath);
    removeFormerIntermediates(dataDir);
    return pack(dataDir, archivePath, control);
}

}

LogPacking PackDataDirectory(const QString& archiveName, BrevakControl* control)
{
    try {
        return packAlone(archiveName, control);
    } catch (const std::bad_alloc&) {
        // Out of memory between the archive library's calls, which fail
        // cleanly by themselves: a failure like theirs.
        LogPacking result;
        result.outcome = LogPacking::OutOfResources;
        return result;
    }
}
