#include "zipoutput.h"

ZipOutput::ZipOutput(const QString& target)
    : sink_(target)
{
}

bool ZipOutput::open()
{
    return sink_.open();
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
    record_.offset = sink_.size();
    return sink_.append(localHeader(header_, record_)) || fail();
}

bool ZipOutput::write(const unsigned char* data, qint64 len)
{
    if (failed_ || !sink_.append(reinterpret_cast<const char*>(data), len))
        return fail();
    record_.compressedSize += quint64(len);
    return true;
}

bool ZipOutput::endEntry(quint64 size, quint32 crc)
{
    record_.size = size;
    record_.crc = crc;
    // Sizes past 32 bits in an entry that has no room for them can only come
    // of a fault: give the archive up rather than write it wrong.
    if (failed_ || !sizesFit(header_, record_)
        || !sink_.overwrite(record_.offset, localHeader(header_, record_)))
        return fail();
    directory_.add(centralHeader(header_, record_));
    return true;
}

bool ZipOutput::commit(const QByteArray& comment)
{
    if (failed_)
        return false;
    const quint64 directoryOffset = sink_.size();
    return directory_.writeTo([this](const char* data, qint64 len) { return sink_.append(data, len); })
           && sink_.append(archiveEnd(directory_.entries(), directoryOffset, directory_.size(), comment))
           && sink_.commit();
}
