#ifndef BREVAK_CHUNKDEFLATER_H
#define BREVAK_CHUNKDEFLATER_H

struct DeflateJob;
struct libdeflate_compressor;

// Deflates one piece of an entry's data at a time (one per thread) into a
// raw deflate stream of its own. A piece that is not the last is left open
// (see leaveStreamOpen): it ends on a byte boundary without a last block,
// so that the next piece's stream can follow it directly.
class ChunkDeflater
{
public:
    ChunkDeflater();
    ~ChunkDeflater();
    ChunkDeflater(const ChunkDeflater&) = delete;
    ChunkDeflater& operator=(const ChunkDeflater&) = delete;

    // False when there was no memory for the deflate state: each job then fails.
    bool isValid() const { return compressor_ != nullptr; }
    void run(DeflateJob* job);

private:
    libdeflate_compressor* compressor_;
};

#endif
