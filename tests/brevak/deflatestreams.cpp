#include "deflatestreams.h"

#include "brevak/chunkdeflater.h"
#include "brevak/deflatejob.h"
#include "brevaktestsupport.h"

#include <zlib.h>

#include <cstring>

ZlibView zlibView(const std::vector<unsigned char>& stream)
{
    ZlibView view;
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return view;
    z.next_in = const_cast<unsigned char*>(stream.data());
    z.avail_in = uInt(stream.size());
    std::size_t blockStart = 0;
    unsigned char out[64 * 1024];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = out;
        z.avail_out = sizeof out;
        rc = inflate(&z, Z_BLOCK);
        view.data.append(reinterpret_cast<const char*>(out), int(sizeof out - z.avail_out));
        // Bit 7: stopped at the end of a block; bit 6: that was the last
        // one; bits 0 to 2: the bits of the last byte read not yet used.
        if (rc == Z_OK && (z.data_type & 128)) {
            const std::size_t end = std::size_t(z.total_in) * 8 - std::size_t(z.data_type & 7);
            if (z.data_type & 64) {
                view.last.headerBit = blockStart;
                view.last.endBit = end;
            } else {
                blockStart = end;
            }
        }
    }
    view.complete = rc == Z_STREAM_END && z.avail_in == 0 && view.last.endBit > 0;
    inflateEnd(&z);
    // The block's two type bits, both 0 for a stored block, follow its
    // "last" bit.
    const auto bit = [&](std::size_t i) { return (stream[i / 8] >> (i % 8)) & 1; };
    if (view.complete)
        view.lastIsStored = !bit(view.last.headerBit + 1) && !bit(view.last.headerBit + 2);
    return view;
}

std::vector<unsigned char> deflatePiece(const QByteArray& data, bool last)
{
    DeflateJob job;
    job.input.assign(data.begin(), data.end());
    job.length = job.input.size();
    job.last = last;
    ChunkDeflater().run(&job);
    return job.ok ? job.output : std::vector<unsigned char>();
}

QByteArray dataEndingOnByteBoundary(qint64 size)
{
    // About one stream in eight ends so; the seeds run out far later.
    for (quint32 seed = 1; seed < 200; ++seed) {
        const QByteArray data = sampleBytes(size, seed);
        const ZlibView view = zlibView(deflatePiece(data, true));
        if (view.complete && !view.lastIsStored && view.last.endBit % 8 == 0)
            return data;
    }
    return QByteArray();
}

QByteArray noiseBytes(qint64 size, quint32 seed)
{
    QByteArray out(int(size), Qt::Uninitialized);
    quint64 x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = char(x >> 56);
    }
    return out;
}
