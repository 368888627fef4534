#ifndef BREVAK_ENTRYHEADER_H
#define BREVAK_ENTRYHEADER_H

#include <QByteArray>

// What the zip headers of one entry say apart from its data.
struct EntryHeader
{
    QByteArray name;          // as stored; folders end with "/"
    bool utf8 = false;        // the name is valid UTF-8 (and readers take it so): sets the UTF-8 flag
    quint32 dosTime = 0;
    quint32 externalAttributes = 0;  // the Unix mode in the upper half, MS-DOS attributes below
    QByteArray extra;         // extended timestamp, when there is one; in both headers
    // The sizes may reach 4 GiB: both headers keep them in ZIP64 fields,
    // whatever they come to, since the local header is written first.
    bool zip64 = false;
};

// Builds the header for a file or folder named `name` (without the folder's
// trailing "/"), last modified at `modified` (seconds since 1970), with the
// Unix mode `mode` (platform::Status), of `size` bytes.
EntryHeader makeEntryHeader(const QByteArray& name, bool isFolder, qint64 modified, quint32 mode,
                            qint64 size);

bool isValidUtf8(const QByteArray& bytes);

#endif
