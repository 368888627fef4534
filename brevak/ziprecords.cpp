#include "ziprecords.h"

#include "entryheader.h"

namespace {

constexpr quint32 localHeaderSignature = 0x04034b50;
constexpr quint32 centralHeaderSignature = 0x02014b50;
constexpr quint32 zip64EndSignature = 0x06064b50;
constexpr quint32 zip64LocatorSignature = 0x07064b50;
constexpr quint32 endSignature = 0x06054b50;

// Made by Unix, zip 3.0, as Info-ZIP writes it: readers then take the mode
// from the upper half of the external attributes.
constexpr quint16 madeByUnix = 3 << 8 | 30;
constexpr quint16 versionPlain = 20;
constexpr quint16 versionZip64 = 45;
constexpr quint16 utf8NameFlag = 1 << 11;

constexpr quint16 zip64FieldTag = 0x0001;
// A 32-bit field that holds this says: the value is in the ZIP64 field.
constexpr quint32 in64 = 0xFFFFFFFF;
constexpr quint16 entries16 = 0xFFFF;

class LittleEndian
{
public:
    explicit LittleEndian(QByteArray* out) : out_(out) {}
    LittleEndian& u16(quint16 v) { return put(v, 2); }
    LittleEndian& u32(quint32 v) { return put(v, 4); }
    LittleEndian& u64(quint64 v) { return put(v, 8); }
    LittleEndian& bytes(const QByteArray& b)
    {
        out_->append(b);
        return *this;
    }

private:
    LittleEndian& put(quint64 v, int n)
    {
        for (int i = 0; i < n; ++i)
            out_->append(char(v >> (8 * i)));
        return *this;
    }
    QByteArray* out_;
};

bool offsetIn64(const EntryRecord& record)
{
    return record.offset >= in64;
}

// An entry that starts past 4 GiB keeps its sizes in ZIP64 fields too, so
// that no ZIP64 field holds the offset alone: Info-ZIP's unzip then takes
// an offset for a size when the entry before holds exactly 0xFFFFFFFF bytes.
bool sizesIn64(const EntryHeader& header, const EntryRecord& record)
{
    return header.zip64 || offsetIn64(record);
}

// Version 4.5 for an entry with ZIP64 fields, in both headers alike.
quint16 versionNeeded(const EntryHeader& header, const EntryRecord& record)
{
    return sizesIn64(header, record) ? versionZip64 : versionPlain;
}

quint16 flags(const EntryHeader& header)
{
    return header.utf8 ? utf8NameFlag : 0;
}

// The ZIP64 field with the values whose 32-bit fields hold 0xFFFFFFFF, in
// the fixed order: size, compressed size, local header offset.
QByteArray zip64Field(const EntryHeader& header, const EntryRecord& record, bool withOffset)
{
    QByteArray values;
    LittleEndian v(&values);
    if (sizesIn64(header, record))
        v.u64(record.size).u64(record.compressedSize);
    if (withOffset)
        v.u64(record.offset);
    if (values.isEmpty())
        return values;
    QByteArray field;
    LittleEndian(&field).u16(zip64FieldTag).u16(quint16(values.size())).bytes(values);
    return field;
}

quint32 sizeField(const EntryHeader& header, const EntryRecord& record, quint64 size)
{
    return sizesIn64(header, record) ? in64 : quint32(size);
}

// What the local and the central header say alike, from the version needed
// to the length of the extra field.
void putSharedFields(LittleEndian& le, const EntryHeader& header, const EntryRecord& record,
                     const QByteArray& extra)
{
    le.u16(versionNeeded(header, record))
        .u16(flags(header))
        .u16(quint16(record.method))
        .u32(header.dosTime)
        .u32(record.crc)
        .u32(sizeField(header, record, record.compressedSize))
        .u32(sizeField(header, record, record.size))
        .u16(quint16(header.name.size()))
        .u16(quint16(extra.size()));
}

}

bool sizesFit(const EntryHeader& header, const EntryRecord& record)
{
    return sizesIn64(header, record) || (record.size < in64 && record.compressedSize < in64);
}

QByteArray localHeader(const EntryHeader& header, const EntryRecord& record)
{
    const QByteArray extra = zip64Field(header, record, false) + header.extra;
    QByteArray out;
    LittleEndian le(&out);
    le.u32(localHeaderSignature);
    putSharedFields(le, header, record, extra);
    le.bytes(header.name).bytes(extra);
    return out;
}

QByteArray centralHeader(const EntryHeader& header, const EntryRecord& record)
{
    const QByteArray extra = zip64Field(header, record, offsetIn64(record)) + header.extra;
    QByteArray out;
    LittleEndian le(&out);
    le.u32(centralHeaderSignature).u16(madeByUnix);
    putSharedFields(le, header, record, extra);
    le.u16(0)  // comment length
        .u16(0)  // disk number
        .u16(0)  // internal attributes
        .u32(header.externalAttributes)
        .u32(offsetIn64(record) ? in64 : quint32(record.offset))
        .bytes(header.name)
        .bytes(extra);
    return out;
}

QByteArray archiveEnd(quint64 entries, quint64 directoryOffset, quint64 directorySize,
                      const QByteArray& comment)
{
    // 65,535 entries still fit: it is what Info-ZIP writes, and every reader
    // takes it.
    const bool manyEntries = entries > entries16;
    const bool bigSize = directorySize >= in64;
    const bool farOffset = directoryOffset >= in64;
    QByteArray out;
    LittleEndian le(&out);
    if (manyEntries || bigSize || farOffset) {
        const quint64 zip64EndOffset = directoryOffset + directorySize;
        constexpr quint64 zip64EndRest = 44;  // the record's length after this field
        le.u32(zip64EndSignature)
            .u64(zip64EndRest)
            .u16(madeByUnix)
            .u16(versionZip64)
            .u32(0)  // this disk
            .u32(0)  // the disk the central directory starts on
            .u64(entries)
            .u64(entries)
            .u64(directorySize)
            .u64(directoryOffset);
        le.u32(zip64LocatorSignature)
            .u32(0)  // the disk of the ZIP64 end record
            .u64(zip64EndOffset)
            .u32(1);  // disks in all
    }
    const quint16 count = manyEntries ? entries16 : quint16(entries);
    le.u32(endSignature)
        .u16(0)
        .u16(0)
        .u16(count)
        .u16(count)
        .u32(bigSize ? in64 : quint32(directorySize))
        .u32(farOffset ? in64 : quint32(directoryOffset))
        .u16(quint16(comment.size()))
        .bytes(comment);
    return out;
}
