#ifndef BREVAK_DEFLATEJOB_H
#define BREVAK_DEFLATEJOB_H

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

class EntryPacker;
struct EntryHeader;

// Large files are deflated in pieces of this size, each on its own, so that
// the pieces can be deflated at the same time; their streams are then
// joined into one. A piece starts without the data before it, which costs a
// little ratio at its start: large pieces make that little, while small
// ones keep the end of a call short, where the last pieces deflate while
// the other workers wait. The size fixes the output: it must not depend on
// the thread count.
constexpr std::size_t deflateChunkSize = 1024 * 1024;
constexpr int deflateLevel = 6;

// Bytes that growing leaves as they are: a piece's buffers are written
// before they are read, so clearing them first would only cost time.
template <typename T>
struct UninitializedAllocator : std::allocator<T>
{
    template <typename U>
    struct rebind
    {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using PieceBytes = std::vector<unsigned char, UninitializedAllocator<unsigned char>>;

// One piece of one file's data, to be deflated.
struct DeflateJob
{
    EntryPacker* packer = nullptr;     // whose archive it goes into
    PieceBytes input;
    std::size_t length = 0;            // of the input
    bool last = false;                 // ends the entry's deflate stream
    const EntryHeader* startsEntry = nullptr;  // set on an entry's first piece

    // Filled in by the deflater.
    PieceBytes output;
    unsigned long crc = 0;             // CRC-32 of the input
    unsigned long outputCrc = 0;       // and of the output, as the archive holds it
    bool ok = false;
    bool done = false;                 // guarded by the pipeline
    DeflateJob* nextInBatch = nullptr; // the pipeline's: handed to a worker with this one

    // The most memory the job holds at any time, bookkeeping included. It
    // must stay the same from queueing to writing.
    std::size_t footprint() const;
};

#endif
