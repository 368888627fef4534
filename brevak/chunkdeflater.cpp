#include "chunkdeflater.h"

#include "deflateblocks.h"
#include "deflatejob.h"

#include <libdeflate.h>

namespace {

// What leaving a stream open may add: an empty stored block and the byte
// its header may start.
constexpr std::size_t openStreamSlack = 5;
// The job itself, its entry header and the allocator's own.
constexpr std::size_t jobOverhead = 1024;

std::size_t outputCapacity(std::size_t length)
{
    return libdeflate_deflate_compress_bound(nullptr, length) + openStreamSlack;
}

}

std::size_t DeflateJob::footprint() const
{
    return length + outputCapacity(length) + jobOverhead;
}

ChunkDeflater::ChunkDeflater()
    : compressor_(libdeflate_alloc_compressor(deflateLevel))
{
}

ChunkDeflater::~ChunkDeflater()
{
    libdeflate_free_compressor(compressor_);
}

void ChunkDeflater::run(DeflateJob* job)
{
    job->ok = false;
    if (!compressor_)
        return;
    job->crc = libdeflate_crc32(0, job->input.data(), job->length);
    // Room for the stream left open too, so that it never reallocates.
    job->output.resize(outputCapacity(job->length));
    const std::size_t written = libdeflate_deflate_compress(compressor_, job->input.data(), job->length,
                                                            job->output.data(), job->output.size());
    job->output.resize(written);
    if (written == 0 || (!job->last && !leaveStreamOpen(&job->output)))
        return;
    job->outputCrc = libdeflate_crc32(0, job->output.data(), job->output.size());
    job->ok = true;
}
