#ifndef BREVAK_ZIPOUTPUT_H
#define BREVAK_ZIPOUTPUT_H

#include "archivesink.h"
#include "centraldirectory.h"
#include "entryheader.h"
#include "ziprecords.h"

#include <QByteArray>

// A zip archive being written into a sink: one entry after the other, each
// a local header and the entry's data as it is stored, then the central
// directory and the end records. The CRC-32 of the whole archive is kept as
// it is written, for an archive that is itself an entry of another.
class ZipOutput
{
public:
    explicit ZipOutput(ArchiveSink* sink);
    ZipOutput(const ZipOutput&) = delete;
    ZipOutput& operator=(const ZipOutput&) = delete;

    bool addFolder(const EntryHeader& header);

    // An entry whose data the caller gives, stored through write(), or a
    // raw deflate stream through writeDeflated(), ended by endEntry() with
    // the size and CRC-32 of the data before it was compressed (which for
    // stored data is that of the data itself).
    bool beginEntry(const EntryHeader& header, ZipMethod method);
    bool write(const char* data, qint64 len);
    // `crc`: the CRC-32 of these bytes as they are.
    bool writeDeflated(const unsigned char* data, qint64 len, quint32 crc);
    // Overwrites stored data of the entry being written, `offset` bytes
    // from its start.
    bool overwriteData(quint64 offset, const QByteArray& bytes);
    // The entry's data written so far.
    quint64 dataSize() const { return record_.compressedSize; }
    bool endEntry(quint64 size, quint32 crc);

    // Writes the central directory and the end records.
    bool finish(const QByteArray& comment);
    // After finish(): of every byte of the archive.
    quint32 crc() const { return crc_; }

private:
    bool fail();
    bool appendRecord(const char* data, qint64 len);

    ArchiveSink* sink_;
    CentralDirectory directory_;
    EntryHeader header_;     // of the entry being written
    EntryRecord record_;
    quint64 dataOffset_ = 0; // where its data starts
    quint32 dataCrc_ = 0;    // of the entry's deflated data as stored
    quint32 crc_ = 0;        // of the archive up to the entry being written
    bool failed_ = false;
};

#endif
