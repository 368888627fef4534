#include "logupload_imp.h"

#include <brevak/brevak.h>
#include <brevak/brevakfolders.h>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <new>

namespace {

const char* const folders[] = {"log", "database", "dump"};

// Packs the three folders of the data directory into their intermediate
// archives, all in one go. An archive of that name left by an earlier call
// (one whose join failed) goes first: a folder that is gone, or that can't
// be packed now, must never pass its old contents off as current. What
// can't be removed can't be replaced either: that folder is not packed,
// and blocks the join (false). The results of the packing are not looked
// at: a file it left out (a locked log) does not keep the rest from being
// sent.
bool packFolders(Brevak* brevak, const QString& dataDir, const QString& archivePath)
{
    QList<FolderZip> packed;
    bool removed = true;
    for (const char* folder : folders) {
        const QString zip = dataDir + "/" + folder + ".zip";
        QFile::remove(zip);
        if (QFileInfo::exists(zip))
            removed = false;
        else
            packed << FolderZip{dataDir + "/" + folder, zip};
    }
    // The join of what is written begins as it is: the one ZipFiles below
    // asks for.
    zipFolders(brevak, packed, archivePath, dataDir);
    return removed;
}

bool packAndJoin(const QString& archiveName)
{
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    Brevak brevak;
    const QString none = QString::fromUtf8("");

    const QString archivePath = dataDir + "/" + archiveName;
    // dump alone may be missing: the upload archive then holds the other two.
    if (!packFolders(&brevak, dataDir, archivePath) || !QFileInfo::exists(dataDir + "/log.zip")
        || !QFileInfo::exists(dataDir + "/database.zip"))
        return false;

    QStringList files;
    files << dataDir + "/log.zip" << dataDir + "/database.zip";
    if (QFile::exists(dataDir + "/dump.zip"))
        files << dataDir + "/dump.zip";
    if (!brevak.ZipFiles(files, QStringList(), archivePath, dataDir, none, none, none))
        return false;
    QFile::remove(dataDir + "/log.zip");
    QFile::remove(dataDir + "/database.zip");
    if (QFile::exists(dataDir + "/dump.zip"))
        QFile::remove(dataDir + "/dump.zip");
    return true;
}

}

bool LogUploadImp::ZipLogs()
{
    // Made first: once memory has run out, there may be none left for it.
    const QString failed = QString::fromUtf8("文件压缩失败");
    bool joined = false;
    try {
        joined = packAndJoin(archiveName);
    } catch (const std::bad_alloc&) {
        // Out of memory between the archive library's calls, which fail
        // cleanly by themselves: a failure like theirs.
    }
    if (!joined)
        emit logMessage(failed);
    return joined;
}
