#ifndef BREVAK_DEFLATEJOB_H
#define BREVAK_DEFLATEJOB_H

#include <cstddef>
#include <vector>

struct EntryHeader;

// Large files are deflated in pieces of this size, each primed with the
// preceding 32 KiB, so that the pieces can be deflated at the same time and
// still join into one deflate stream that compresses as well as a single
// pass. Small pieces keep the end of a call short, where the last piece
// deflates while the other workers wait; 256 KiB still leaves the priming
// a small part of the work. The size fixes the output: it must not depend
// on the thread count.
constexpr std::size_t deflateChunkSize = 256 * 1024;
constexpr std::size_t deflateDictionarySize = 32 * 1024;
constexpr int deflateLevel = 6;

// One piece of one file's data, to be deflated.
struct DeflateJob
{
    std::vector<unsigned char> input;  // the dictionary, then the data; freed once deflated
    std::size_t dictionaryLength = 0;
    std::size_t length = 0;            // of the data
    bool last = false;                 // ends the entry's deflate stream
    const EntryHeader* startsEntry = nullptr;  // set on an entry's first piece

    // Filled in by the deflater.
    std::vector<unsigned char> output;
    unsigned long crc = 0;             // CRC-32 of the data (without the dictionary)
    bool ok = false;
    bool done = false;                 // guarded by the pipeline

    // The most memory the job holds at any time, bookkeeping included. It
    // must stay the same from queueing to writing.
    std::size_t footprint() const;
};

#endif
