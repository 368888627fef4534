#include "folder_summary.h"

#include "packed_files.h"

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
    const PackedFiles packed = CountPackedFiles(path);
    summary.files = packed.files;
    summary.bytes = packed.bytes;
    return summary;
}

}

QList<FolderSummary> SummarizeInputFolders(const QString& dataDirectory)
{
    return {Summarize(dataDirectory, QStringLiteral("log")), Summarize(dataDirectory, QStringLiteral("database")),
            Summarize(dataDirectory, QStringLiteral("dump"))};
}
