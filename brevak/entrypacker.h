#ifndef BREVAK_ENTRYPACKER_H
#define BREVAK_ENTRYPACKER_H

#include "deflatepipeline.h"
#include "entryheader.h"

#include <deque>
#include <functional>

class InputFile;
class PackingControl;
class ZipOutput;

// Feeds entries into one archive in order. Deflated data goes through the
// pipeline, which the packers of archives written after this one may
// share; each entry is opened, written and closed as its pieces come back,
// so several files, of this archive and of those after it, may be in the
// works at once. Whatever is in the pipeline is written before anything
// that comes after it, whichever archive it belongs to, so that archives
// that are themselves entries of one file follow each other whole. A
// packer must not go away while pieces of its own are in the pipeline, but
// with it: finish() writes them, or the pipeline goes too.
//
// The control hears of every piece read, and a cancel is looked for before
// each piece is read and each is written: it stops the archive as a failed
// write does.
class EntryPacker
{
public:
    EntryPacker(ZipOutput* out, DeflatePipeline* pipeline, PackingControl* control);
    EntryPacker(const EntryPacker&) = delete;
    EntryPacker& operator=(const EntryPacker&) = delete;

    void addFolder(const EntryHeader& header);
    // Stored when its first bytes show an already compressed format (zip,
    // gzip, xz, ...), deflated otherwise. Returns false when the file could
    // not be read to the end; the entry then holds the part read before
    // the error.
    bool addFile(InputFile* in, const EntryHeader& header);

    // Writes what is still in the pipeline, unless the archive is given
    // up. False if any write of this archive failed (or it was cancelled).
    bool finish();
    // Once nothing more is added: runs `then` as soon as the last piece of
    // this archive in the pipeline is written, whoever writes it, or, when
    // none is left, once everything before it is. Before the next
    // archive's first piece.
    void whenWritten(std::function<void()> then);
    // Writing (or deflating) failed, or the call was cancelled: the
    // archive can't be completed.
    bool writeFailed() const { return writeFailed_; }

private:
    bool addDeflated(InputFile* in, const EntryHeader& header);
    bool addStored(InputFile* in, const EntryHeader& header);
    void makeRoom(std::size_t footprint);
    // Writes the oldest job in the pipeline into its own packer's archive.
    void writeOldest();
    void take(std::unique_ptr<DeflateJob> job);
    void write(const DeflateJob& job);
    void drain();

    // Whether the archive is given up, a cancel being looked for first: no
    // more is read or written for it then.
    bool stopped();

    ZipOutput* out_;
    DeflatePipeline* pipeline_;
    PackingControl* control_;
    std::deque<EntryHeader> headers_;  // of the entries in the pipeline
    std::size_t queued_ = 0;           // jobs of this archive in the pipeline
    std::function<void()> whenWritten_;
    quint64 entrySize_ = 0;
    unsigned long entryCrc_ = 0;
    bool writeFailed_ = false;
};

#endif
