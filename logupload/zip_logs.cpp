#include "logupload_imp.h"

#include <brevak/brevak.h>

#include <QFile>
#include <QStandardPaths>
#include <QStringList>

bool LogUploadImp::ZipLogs()
{
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    Brevak brevak;
    const QString none = QString::fromUtf8("");

    // Results of the folder packs are not looked at: a failed folder shows in
    // what the join reports, or for dump in the missing file.
    brevak.ZipDir(dataDir + "/log", dataDir + "/log.zip", none, none, none);
    brevak.ZipDir(dataDir + "/database", dataDir + "/database.zip", none, none, none);
    brevak.ZipDir(dataDir + "/dump", dataDir + "/dump.zip", none, none, none);

    const QString archivePath = dataDir + "/" + archiveName;
    QStringList files;
    files << dataDir + "/log.zip" << dataDir + "/database.zip";
    if (QFile::exists(dataDir + "/dump.zip"))
        files << dataDir + "/dump.zip";

    if (!brevak.ZipFiles(files, QStringList(), archivePath, dataDir, none, none, none)) {
        emit logMessage(QString::fromUtf8("文件压缩失败"));
        return false;
    }
    QFile::remove(dataDir + "/log.zip");
    QFile::remove(dataDir + "/database.zip");
    if (QFile::exists(dataDir + "/dump.zip"))
        QFile::remove(dataDir + "/dump.zip");
    return true;
}
