#include "zipoutput.h"

#include <libdeflate.h>
#include <zlib.h>

namespace {

quint32 crcOf(const char* data, qint64 len, quint32 crc = 0)
{
    return quint32(libdeflate_crc32(crc, data, std::size_t(len)));
}

// The CRC-32 of bytes whose CRC is `first`, followed by `len` bytes whose
// CRC is `second`. zlib's combine moves the first CRC past the length and
// adds the second in; it counts the length in a z_off_t, of 32 bits on some
// systems, so a longer one is moved past in parts, adding nothing (0).
quint32 crcAfter(quint32 first, quint32 second, quint64 len)
{
    constexpr quint64 step = 1u << 30;
    uLong crc = first;
    for (; len > step; len -= step)
        crc = crc32_combine(crc, 0, z_off_t(step));
    return quint32(crc32_combine(crc, second, z_off_t(len)));
}

}

ZipOutput::ZipOutput(ArchiveSink* sink)
    : sink_(sink)
{
}

bool ZipOutput::fail()
{
    failed_ = true;
    return false;
}

bool ZipOutput::addFolder(const EntryHeader& header)
{
    return beginEntry(header, ZipMethod::Stored) && endEntry(0, 0);
}

bool ZipOutput::beginEntry(const EntryHeader& header, ZipMethod method)
{
    if (failed_ || header.name.size() > maxEntryNameLength)
        return fail();
    header_ = header;
    record_ = EntryRecord();
    record_.method = method;
    record_.offset = sink_->size();
    dataCrc_ = 0;
    if (!sink_->append(localHeader(header_, record_)))
        return fail();
    dataOffset_ = sink_->size();
    return true;
}

bool ZipOutput::write(const char* data, qint64 len)
{
    if (failed_ || !sink_->append(data, len))
        return fail();
    record_.compressedSize += quint64(len);
    return true;
}

bool ZipOutput::overwriteData(quint64 offset, const QByteArray& bytes)
{
    if (failed_ || offset + quint64(bytes.size()) > record_.compressedSize
        || !sink_->overwrite(dataOffset_ + offset, bytes))
        return fail();
    return true;
}

bool ZipOutput::writeDeflated(const unsigned char* data, qint64 len, quint32 crc)
{
    if (!write(reinterpret_cast<const char*>(data), len))
        return false;
    dataCrc_ = crcAfter(dataCrc_, crc, quint64(len));
    return true;
}

bool ZipOutput::endEntry(quint64 size, quint32 crc)
{
    record_.size = size;
    record_.crc = crc;
    // Sizes past 32 bits in an entry that has no room for them can only come
    // of a fault: give the archive up rather than write it wrong.
    const QByteArray local = localHeader(header_, record_);
    if (failed_ || !sizesFit(header_, record_) || !sink_->overwrite(record_.offset, local))
        return fail();
    const quint32 dataCrc = record_.method == ZipMethod::Stored ? crc : dataCrc_;
    crc_ = crcAfter(crcOf(local.constData(), local.size(), crc_), dataCrc, record_.compressedSize);
    directory_.add(centralHeader(header_, record_));
    return true;
}

bool ZipOutput::appendRecord(const char* data, qint64 len)
{
    crc_ = crcOf(data, len, crc_);
    return sink_->append(data, len);
}

bool ZipOutput::finish(const QByteArray& comment)
{
    if (failed_)
        return false;
    const quint64 directoryOffset = sink_->size();
    const QByteArray end = archiveEnd(directory_.entries(), directoryOffset, directory_.size(), comment);
    return (directory_.writeTo([this](const char* data, qint64 len) { return appendRecord(data, len); })
            && appendRecord(end.constData(), end.size()))
           || fail();
}
