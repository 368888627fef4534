#include "folder_summary.h"

#include <QDirIterator>
#include <QFileInfo>

namespace {

FolderSummary Summarize(const QString& dataDirectory, const QString& name)
{
    FolderSummary summary;
    summary.name = name;
    const QString path = dataDirectory + "/" + name;
    summary.present = QFileInfo(path).isDir();
    if (!summary.present)
        return summary;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++summary.files;
        summary.bytes += it.fileInfo().size();
    }
    return summary;
}

}

QList<FolderSummary> SummarizeInputFolders(const QString& dataDirectory)
{
    return {Summarize(dataDirectory, QStringLiteral("log")), Summarize(dataDirectory, QStringLiteral("database")),
            Summarize(dataDirectory, QStringLiteral("dump"))};
}
