#ifndef TESTS_BREVAK_DEFLATESTREAMS_H
#define TESTS_BREVAK_DEFLATESTREAMS_H

#include "brevak/deflateblocks.h"

#include <QByteArray>

#include <vector>

// What zlib's inflate says of a raw deflate stream. With Z_BLOCK it stops at
// the end of every block and tells how many bits of the last byte it used,
// which places each block; it also decodes the stream.
struct ZlibView
{
    bool complete = false;  // one whole stream that ends in the last byte
    LastBlock last;
    bool lastIsStored = false;
    QByteArray data;        // what it inflates to
};
ZlibView zlibView(const std::vector<unsigned char>& stream);

// A piece deflated by the pieces' deflater, as the last of its entry
// (a complete stream) or not (left open for the next piece).
std::vector<unsigned char> deflatePiece(const QByteArray& data, bool last);

// `size` bytes of log-like data whose complete stream ends its last block,
// a compressed one, exactly on a byte boundary; empty if none was found.
QByteArray dataEndingOnByteBoundary(qint64 size);

// `size` bytes that do not compress.
QByteArray noiseBytes(qint64 size, quint32 seed);

#endif
