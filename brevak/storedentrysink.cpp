/*
 * Passes what is appended straight into one entry of the outer ZipOutput; after the first failure,
 * append(), overwrite() and end() leave the outer archive alone and return false.
 */
#include "storedentrysink.h"

#include "zipoutput.h"

StoredEntrySink::StoredEntrySink(ZipOutput* outer, const EntryHeader& header)
    : outer_(outer)
    , header_(header)
{
}

bool StoredEntrySink::append(const char* data, qint64 len)
{
    if (!begun_ && !failed_) {
        begun_ = true;
        failed_ = !outer_->beginEntry(header_, ZipMethod::Stored);
    }
    failed_ = failed_ || !outer_->write(data, len);
    return !failed_;
}

bool StoredEntrySink::overwrite(quint64 offset, const QByteArray& bytes)
{
    failed_ = failed_ || !begun_ || !outer_->overwriteData(offset, bytes);
    return !failed_;
}

quint64 StoredEntrySink::size() const
{
    return begun_ ? outer_->dataSize() : 0;
}

bool StoredEntrySink::end(quint32 crc)
{
    // Without an earlier append() no entry has begun and this fails; an append of zero bytes is
    // enough.
    failed_ = failed_ || !begun_ || !outer_->endEntry(size(), crc);
    return !failed_;
}
