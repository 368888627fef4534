#include "deflatestreams.h"

#include "brevak/chunkdeflater.h"
#include "brevak/deflatejob.h"
#include "brevaktestsupport.h"


ZlibView zlibView(const std::vector<unsigned char>& stream)
{
    return zlibView(stream.data(), stream.size());
}

std::vector<unsigned char> deflatePiece(const QByteArray& data, bool last)
{
    DeflateJob job;
    job.input.assign(data.begin(), data.end());
    job.length = job.input.size();
    job.last = last;
    ChunkDeflater().run(&job);
    return job.ok ? std::vector<unsigned char>(job.output.begin(), job.output.end()) : std::vector<unsigned char>();
}

QByteArray dataEndingOnByteBoundary(qint64 size)
{
    // About one stream in eight ends so; the seeds run out far later.
    for (quint32 seed = 1; seed < 200; ++seed) {
        const QByteArray data = sampleBytes(size, seed);
        const ZlibView view = zlibView(deflatePiece(data, true));
        if (view.complete && !view.lastIsStored && view.endBit % 8 == 0)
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
