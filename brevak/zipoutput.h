#ifndef BREVAK_ZIPOUTPUT_H
#define BREVAK_ZIPOUTPUT_H

#include "centraldirectory.h"
#include "entryheader.h"
#include "savefilesink.h"
#include "ziprecords.h"

#include <QByteArray>
#include <QString>

// A zip archive being written to a temporary file beside its target: one
// entry after the other, each a local header and the entry's data as it is
// stored, then the central directory and the end records. It takes the
// target's place only in commit(); if it is destroyed first, or anything
// failed on the way, whatever stood at the target stays as it was.
class ZipOutput
{
public:
    explicit ZipOutput(const QString& target);
    ZipOutput(const ZipOutput&) = delete;
    ZipOutput& operator=(const ZipOutput&) = delete;

    // False when the target is a folder or no temporary file can be made.
    bool open();

    bool addFolder(const EntryHeader& header);

    // An entry whose data, stored or a raw deflate stream, the caller gives
    // through write(), ended by endEntry() with the size and CRC-32 of the
    // data before it was compressed.
    bool beginEntry(const EntryHeader& header, ZipMethod method);
    bool write(const unsigned char* data, qint64 len);
    bool endEntry(quint64 size, quint32 crc);

    // Writes the central directory and the end records and puts the archive
    // in place.
    bool commit(const QByteArray& comment);

private:
    bool fail();

    SaveFileSink sink_;
    CentralDirectory directory_;
    EntryHeader header_;     // of the entry being written
    EntryRecord record_;
    bool failed_ = false;
};

#endif
