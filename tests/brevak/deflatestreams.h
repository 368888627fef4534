#ifndef TESTS_BREVAK_DEFLATESTREAMS_H
#define TESTS_BREVAK_DEFLATESTREAMS_H

#include "common/zlibview.h"

#include <QByteArray>

#include <vector>

// A piece deflated by the pieces' deflater, as the last of its entry
// (a complete stream) or not (left open for the next piece).
std::vector<unsigned char> deflatePiece(const QByteArray& data, bool last);

ZlibView zlibView(const std::vector<unsigned char>& stream);

// `size` bytes of log-like data whose complete stream ends its last block,
// a compressed one, exactly on a byte boundary; empty if none was found.
QByteArray dataEndingOnByteBoundary(qint64 size);

// `size` bytes that do not compress.
QByteArray noiseBytes(qint64 size, quint32 seed);

#endif
