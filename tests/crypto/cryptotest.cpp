#include "cryptotest.h"

#include <algorithm>

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

QByteArray hex(const unsigned char* data, int len)
{
    return QByteArray(reinterpret_cast<const char*>(data), len).toHex();
}

void feedInPieces(Sha1Context* ctx, const QByteArray& data, const QVector<int>& pieces, UpdateFunction update)
{
    const unsigned char* start = bytes(data);
    int offset = 0;
    for (int size : pieces) {
        update(ctx, start + offset, size);
        offset += size;
    }
    update(ctx, start + offset, data.size() - offset);
}

QVector<int> randomPieces(std::mt19937& random, int total)
{
    // Mostly small pieces, so that block edges are crossed in every way.
    std::uniform_int_distribution<int> size(0, 150);
    QVector<int> pieces;
    for (int left = total; left > 0;) {
        const int piece = std::min(size(random), left);
        pieces.append(piece);
        left -= piece;
    }
    return pieces;
}

QByteArray sha1Hex(const QByteArray& data)
{
    Sha1Context ctx;
    unsigned char digest[20];
    Sha1Init(&ctx);
    feedInPieces(&ctx, data, {});
    Sha1Final(&ctx, digest);
    return hex(digest, sizeof digest);
}
