#ifndef TOOLS_CLI_ARCHIVE_CONTENTS_H
#define TOOLS_CLI_ARCHIVE_CONTENTS_H

#include <QList>
#include <QString>

// What the upload archive holds of one data folder: the files of its
// folder archive (entries that are not folders) and their unpacked bytes.
struct FolderSummary {
    QString name;         // "log", "database" or "dump"
    bool present = false; // whether the upload archive has NAME.zip
    qint64 files = 0;
    qint64 bytes = 0;
};

// The three folders in the order they are packed, counted from the
// archive that packing wrote at `path`: from the central directory of each
// folder archive, which the upload archive stores whole. The counts are
// those of the entries themselves, so they follow whatever the archive
// library took or left out on this platform. False, with a reason, when the
// file is not an upload archive as the library writes one.
bool ReadArchiveContents(const QString& path, QList<FolderSummary>* folders, QString* error);

#endif
