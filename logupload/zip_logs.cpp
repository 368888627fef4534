#include "logupload_imp.h"

#include <brevak/brevak.h>

#include <QDateTime>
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

// Waits until this process is the one that packs into the data directory.
// A lock left by a process that died is taken over; one held by a live
// process never is, however long it packs.
bool lockDataDirectory(QLockFile* lock, const QString& lockPath)
{
    lock->setStaleLockTime(0);
    for (;;) {
        if (lock->tryLock(1000))
            return true;
        if (lock->error() != QLockFile::LockFailedError)
            return false;  // the data directory does not take the lock file: nothing can be packed there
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

// Packs the three folders straight into the upload archive: each folder's
// archive is one of its entries, never a file of its own. dump alone may be
// missing: the upload archive then holds the other two. A file left out of
// a folder (a locked log) does not keep the rest from being sent.
bool pack(const QString& dataDir, const QString& archivePath)
{
    QList<BrevakFolder> packed;
    for (const char* folder : folders) {
        BrevakFolder f;
        f.folder = dataDir + "/" + folder;
        f.entryName = QString::fromUtf8(folder) + ".zip";
        f.optional = qstrcmp(folder, "dump") == 0;
        packed << f;
    }
    Brevak brevak;
    return brevak.ZipDirArchives(packed, archivePath, QString::fromUtf8(""));
}

bool packAlone(const QString& archiveName)
{
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString archivePath = dataDir + "/" + archiveName;
    // One packer per data directory, in any process, so that each upload
    // archive is wholly one call's; the lock also tells that what
    // temporaries lie beside the archive were left by a packer killed.
    const QString lockPath = archivePath + ".lock";
    QLockFile lock(lockPath);
    if (!lockDataDirectory(&lock, lockPath))
        return false;
    Brevak::RemoveTemporaries(archivePath);
    removeFormerIntermediates(dataDir);
    return pack(dataDir, archivePath);
}

}

bool LogUploadImp::ZipLogs()
{
    // Made first: once memory has run out, there may be none left for it.
    const QString failed = QString::fromUtf8("文件压缩失败");
    bool packed = false;
    try {
        packed = packAlone(archiveName);
    } catch (const std::bad_alloc&) {
        // Out of memory between the archive library's calls, which fail
        // cleanly by themselves: a failure like theirs.
    }
    // Signalled once the lock is released, so that a receiver may call
    // again at once.
    if (!packed)
        emit logMessage(failed);
    return packed;
}
