#ifndef BREVAK_CHUNKDEFLATER_H
#define BREVAK_CHUNKDEFLATER_H

#include <zlib.h>

struct DeflateJob;

// Deflates one piece of a raw deflate stream at a time (one per thread).
// A piece that is not the last ends with a sync flush, so it ends on a byte
// boundary and the next piece's output can follow it directly.
class ChunkDeflater
{
public:
    ChunkDeflater();
    ~ChunkDeflater();
    ChunkDeflater(const ChunkDeflater&) = delete;
    ChunkDeflater& operator=(const ChunkDeflater&) = delete;

    void run(DeflateJob* job);

private:
    z_stream stream_;
    bool ready_;
};

#endif
