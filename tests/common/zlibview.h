#ifndef TESTS_COMMON_ZLIBVIEW_H
#define TESTS_COMMON_ZLIBVIEW_H

#include <cstddef>
#include <string>

// What zlib's inflate says of a raw deflate stream. With Z_BLOCK it stops at
// the end of every block and tells how many bits of the last byte it used,
// which places each block; it also decodes the stream. Bits are counted from
// the lowest bit of the first byte.
struct ZlibView
{
    bool complete = false;  // one whole stream that ends in the last byte
    std::size_t lastHeaderBit = 0;  // where the last block starts
    std::size_t endBit = 0;         // where its data ends
    bool lastIsStored = false;
    std::string data;       // what it inflates to
};

ZlibView zlibView(const unsigned char* stream, std::size_t size);

#endif
