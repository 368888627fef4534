#ifndef BREVAK_ZIPRECORDS_H
#define BREVAK_ZIPRECORDS_H

#include <QByteArray>
#include <QtGlobal>

struct EntryHeader;

// The byte layout of the zip records: local and central headers, with ZIP64
// fields where a value needs more than 32 bits, and the end of the archive.

enum class ZipMethod : quint16 { Stored = 0, Deflated = 8 };

// Names are counted by a 16-bit field of the headers, and so is the
// archive comment by the end record.
constexpr int maxEntryNameLength = 0xFFFF;
constexpr int maxCommentLength = 0xFFFF;

// Where one entry stands in the archive and what its data came to.
struct EntryRecord
{
    ZipMethod method = ZipMethod::Stored;
    quint64 offset = 0;  // of its local header
    quint32 crc = 0;
    quint64 compressedSize = 0;
    quint64 size = 0;
};

// Whether the record's sizes can be written as the header says: without
// room reserved for ZIP64 sizes they must fit 32 bits. The room is there
// when the header asks for it and when the entry starts past 4 GiB.
bool sizesFit(const EntryHeader& header, const EntryRecord& record);

// The local header. Its length depends on the header and the offset alone,
// so the one written before the data can be overwritten in place once the
// CRC and the sizes are known.
QByteArray localHeader(const EntryHeader& header, const EntryRecord& record);

QByteArray centralHeader(const EntryHeader& header, const EntryRecord& record);

// What follows the central directory: the ZIP64 end record and its locator
// when a field of the end record would overflow, then the end record with
// the archive comment (at most 0xFFFF bytes).
QByteArray archiveEnd(quint64 entries, quint64 directoryOffset, quint64 directorySize,
                      const QByteArray& comment);

#endif
