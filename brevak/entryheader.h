#ifndef BREVAK_ENTRYHEADER_H
#define BREVAK_ENTRYHEADER_H

#include <QByteArray>

#include <sys/types.h>
#include <time.h>

// What the zip headers of one entry say apart from its data.
struct EntryHeader
{
    QByteArray name;          // as stored; folders end with "/"
    bool utf8 = false;        // the name is valid UTF-8: sets the UTF-8 flag
    unsigned long dosTime = 0;
    unsigned long unixMode = 0;  // st_mode, kept in the external attributes
    QByteArray extraLocal;    // extended timestamp: the exact modification time
    QByteArray extraCentral;
    bool zip64 = false;       // sizes may reach 4 GiB: reserve ZIP64 fields
    bool isFolder = false;
};

// Builds the header for a file or folder named `name` (without the folder's
// trailing "/"), last modified at `modified`, of `size` bytes.
EntryHeader makeEntryHeader(const QByteArray& name, bool isFolder, time_t modified, mode_t mode,
                            qint64 size);

bool isValidUtf8(const QByteArray& bytes);

#endif
