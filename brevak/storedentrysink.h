#ifndef BREVAK_STOREDENTRYSINK_H
#define BREVAK_STOREDENTRYSINK_H

#include "archivesink.h"
#include "entryheader.h"

class ZipOutput;

// The data of one stored entry of an outer archive, as the sink that an
// inner archive is written into: the inner archive becomes that entry byte
// for byte, without ever being a file of its own. The entry begins with
// the first byte written into it, so that whatever the outer archive still
// had to write before it (the entry before, being finished) comes first.
class StoredEntrySink : public ArchiveSink
{
public:
    StoredEntrySink(ZipOutput* outer, const EntryHeader& header);

    using ArchiveSink::append;
    bool append(const char* data, qint64 len) override;
    bool overwrite(quint64 offset, const QByteArray& bytes) override;
    quint64 size() const override;

    // Ends the entry, once the inner archive is complete, with the CRC-32
    // of all of it.
    bool end(quint32 crc);

private:
    ZipOutput* outer_;
    EntryHeader header_;
    bool begun_ = false;
    bool failed_ = false;
};

#endif
