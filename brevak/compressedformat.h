#ifndef BREVAK_COMPRESSEDFORMAT_H
#define BREVAK_COMPRESSEDFORMAT_H

#include <QByteArray>

// Whether a file's first bytes mark a format that is already compressed
// (zip, gzip, bzip2, xz, zstd, 7z, and the common image formats), whose
// bytes deflate would only spend time on.
bool looksCompressed(const QByteArray& head);

// How many leading bytes looksCompressed() needs at most.
constexpr int compressedMagicLength = 6;

#endif
