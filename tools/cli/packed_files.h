#ifndef TOOLS_CLI_PACKED_FILES_H
#define TOOLS_CLI_PACKED_FILES_H

#include <QString>

// What the archive takes from a folder: its regular files at any depth,
// hidden ones included, symbolic links left out, whatever their names and
// the length of their paths. Each platform has its own way of walking.
struct PackedFiles {
    qint64 files = 0;
    qint64 bytes = 0;
};

PackedFiles CountPackedFiles(const QString& folder);

#endif
