#ifndef BREVAK_ZIPOUTPUT_H
#define BREVAK_ZIPOUTPUT_H

#include "centraldirectory.h"
#include "entryheader.h"
#include "platform.h"
#include "savefilesink.h"
#include "ziprecords.h"

#include <QByteArray>
#include <QString>

// An archive as it was put in place: enough for a later join to take it as
// it is without reading it, as long as the file is still the same.
struct WrittenArchive
{
    platform::FileIdentity identity;
    quint32 crc = 0;  // of the whole file
};

// A zip archive being written to a temporary file beside its target: one
// entry after the other, each a local header and the entry's data as it is
// stored, then the central directory and the end records. It takes the
// target's place only in commit(); if it is destroyed first, or anything
// failed on the way, whatever stood at the target stays as it was. The
// CRC-32 of the whole file is kept as it is written.
class ZipOutput
{
public:
    // `durable`: flushed to disk before it is put in place (SaveFileSink).
    ZipOutput(const QString& target, bool durable);
    ZipOutput(const ZipOutput&) = delete;
    ZipOutput& operator=(const ZipOutput&) = delete;

    // False when the target is a folder or no temporary file can be made.
    bool open();

    bool addFolder(const EntryHeader& header);

    // An entry whose data the caller gives, stored through write() or
    // copy(), or a raw deflate stream through writeDeflated(), ended by
    // endEntry() with the size and CRC-32 of the data before it was
    // compressed (which for stored data is that of the data itself).
    bool beginEntry(const EntryHeader& header, ZipMethod method);
    bool write(const unsigned char* data, qint64 len);
    // `len` bytes of an open file from `offset` on.
    bool copy(platform::Handle from, qint64 offset, qint64 len);
    // `crc`: the CRC-32 of these bytes as they are.
    bool writeDeflated(const unsigned char* data, qint64 len, quint32 crc);
    bool endEntry(quint64 size, quint32 crc);

    // Writes the central directory and the end records and puts the archive
    // in place.
    bool commit(const QByteArray& comment);
    // After a commit.
    const WrittenArchive& written() const { return written_; }

private:
    bool fail();
    bool appendRecord(const char* data, qint64 len);

    SaveFileSink sink_;
    CentralDirectory directory_;
    EntryHeader header_;     // of the entry being written
    EntryRecord record_;
    quint32 dataCrc_ = 0;    // of the entry's deflated data as stored
    quint32 crc_ = 0;        // of the file up to the entry being written
    WrittenArchive written_;
    bool failed_ = false;
};

#endif
