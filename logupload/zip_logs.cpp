#include "logupload_imp.h"

#include <brevak/brevak.h>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <new>

namespace {

enum class Intermediate { Packed, Missing, Blocked };

// Packs `folder` of the data directory into its intermediate archive. An
// archive of that name left by an earlier call (one whose join failed) goes
// first: a folder that is gone, or that can't be packed now, must never
// pass its old contents off as current. What can't be removed can't be
// replaced either, and blocks the join. The result of ZipDir is not looked
// at: a file it left out (a locked log) does not keep the rest from being
// sent.
Intermediate packFolder(Brevak* brevak, const QString& dataDir, const QString& folder)
{
    const QString none = QString::fromUtf8("");
    const QString zip = dataDir + "/" + folder + ".zip";
    QFile::remove(zip);
    if (QFileInfo::exists(zip))
        return Intermediate::Blocked;
    brevak->ZipDir(dataDir + "/" + folder, zip, none, none, none);
    return QFileInfo::exists(zip) ? Intermediate::Packed : Intermediate::Missing;
}

bool packAndJoin(const QString& archiveName)
{
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    Brevak brevak;
    const QString none = QString::fromUtf8("");

    const Intermediate log = packFolder(&brevak, dataDir, QStringLiteral("log"));
    const Intermediate database = packFolder(&brevak, dataDir, QStringLiteral("database"));
    // dump alone may be missing: the upload archive then holds the other two.
    const Intermediate dump = packFolder(&brevak, dataDir, QStringLiteral("dump"));
    if (log != Intermediate::Packed || database != Intermediate::Packed || dump == Intermediate::Blocked)
        return false;

    const QString archivePath = dataDir + "/" + archiveName;
    QStringList files;
    files << dataDir + "/log.zip" << dataDir + "/database.zip";
    if (dump == Intermediate::Packed)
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
