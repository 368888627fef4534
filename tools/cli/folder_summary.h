#ifndef TOOLS_CLI_FOLDER_SUMMARY_H
#define TOOLS_CLI_FOLDER_SUMMARY_H

#include <QList>
#include <QString>

// What one input folder of the data directory holds, counted the way the
// archive takes it (see packed_files.h).
struct FolderSummary {
    QString name;        // "log", "database" or "dump"
    bool present = false;
    qint64 files = 0;
    qint64 bytes = 0;
};

// The three folders that packing reads, in the order they are packed.
QList<FolderSummary> SummarizeInputFolders(const QString& dataDirectory);

#endif
