#include "chunkdeflater.h"

#include "deflatejob.h"

#include <cstring>

namespace {

constexpr int rawWindowBits = -MAX_WBITS;
constexpr int memLevel = 8;
// What a sync flush may add beyond deflateBound: an empty stored block
// and the bits that align it.
constexpr std::size_t syncFlushSlack = 16;
// The job itself, its entry header and the allocator's own.
constexpr std::size_t jobOverhead = 1024;

}

std::size_t DeflateJob::footprint() const
{
    return dictionaryLength + length + compressBound(uLong(length)) + syncFlushSlack + jobOverhead;
}

ChunkDeflater::ChunkDeflater()
{
    std::memset(&stream_, 0, sizeof stream_);
    ready_ = deflateInit2(&stream_, deflateLevel, Z_DEFLATED, rawWindowBits, memLevel,
                          Z_DEFAULT_STRATEGY) == Z_OK;
}

ChunkDeflater::~ChunkDeflater()
{
    if (ready_)
        deflateEnd(&stream_);
}

void ChunkDeflater::run(DeflateJob* job)
{
    job->ok = false;
    if (!ready_ || deflateReset(&stream_) != Z_OK)
        return;
    unsigned char* data = job->input.data() + job->dictionaryLength;
    const uInt length = uInt(job->length);
    if (job->dictionaryLength > 0
        && deflateSetDictionary(&stream_, job->input.data(), uInt(job->dictionaryLength)) != Z_OK)
        return;
    job->crc = crc32(crc32(0, nullptr, 0), data, length);

    job->output.resize(deflateBound(&stream_, length) + syncFlushSlack);
    stream_.next_in = data;
    stream_.avail_in = length;
    stream_.next_out = job->output.data();
    stream_.avail_out = uInt(job->output.size());
    const int flush = job->last ? Z_FINISH : Z_SYNC_FLUSH;
    int rc = deflate(&stream_, flush);
    // The bound makes one call enough; keep going should it ever not be.
    while ((job->last ? rc != Z_STREAM_END : stream_.avail_in > 0 || stream_.avail_out == 0)
           && (rc == Z_OK || rc == Z_BUF_ERROR)) {
        const std::size_t used = job->output.size() - stream_.avail_out;
        job->output.resize(job->output.size() * 2);
        stream_.next_out = job->output.data() + used;
        stream_.avail_out = uInt(job->output.size() - used);
        rc = deflate(&stream_, flush);
    }
    if (job->last ? rc != Z_STREAM_END : rc != Z_OK)
        return;
    job->output.resize(job->output.size() - stream_.avail_out);
    std::vector<unsigned char>().swap(job->input);
    job->ok = true;
}
