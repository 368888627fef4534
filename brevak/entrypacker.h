#ifndef BREVAK_ENTRYPACKER_H
#define BREVAK_ENTRYPACKER_H

#include "deflatepipeline.h"
#include "entryheader.h"

#include <deque>

class InputFile;
class ZipOutput;

// Feeds entries into an archive in order. Deflated data goes through the
// pipeline; its entries are opened, written and closed as their pieces come
// back, so several files may be in the works at once.
class EntryPacker
{
public:
    EntryPacker(ZipOutput* out, int workers);

    void addFolder(const EntryHeader& header);
    // Stored when its first bytes show an already compressed format (zip,
    // gzip, xz, ...), deflated otherwise. Returns false when the file could
    // not be read to the end; the entry then holds the part read before the
    // error.
    bool addFile(InputFile* in, const EntryHeader& header);

    // Writes what is still in the pipeline. False if any write failed.
    bool finish();
    // Writing (or deflating) failed: the archive can't be completed.
    bool writeFailed() const { return writeFailed_; }

private:
    bool addDeflated(InputFile* in, const EntryHeader& header);
    bool addStored(InputFile* in, const EntryHeader& header);
    void makeRoom(std::size_t footprint);
    void writeOldest();
    void write(const DeflateJob& job);
    void drain();

    ZipOutput* out_;
    DeflatePipeline pipeline_;
    std::deque<EntryHeader> headers_;  // of the entries in the pipeline
    quint64 entrySize_ = 0;
    unsigned long entryCrc_ = 0;
    bool writeFailed_ = false;
};

#endif
