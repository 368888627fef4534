#ifndef BREVAK_DEFLATEBLOCKS_H
#define BREVAK_DEFLATEBLOCKS_H

#include "deflatejob.h"

#include <cstddef>

// Where the last block of a raw deflate stream lies, counted in bits from
// the stream's first byte (bit 0 being the lowest bit of that byte): the
// block's header, whose first bit marks it as the last, and the end of its
// data, before the bits that pad the final byte.
struct LastBlock
{
    std::size_t headerBit = 0;
    std::size_t endBit = 0;
};

// Walks the blocks of a complete raw deflate stream that fills `size`
// bytes: each header and Huffman table, and each code only as far as its
// length, producing no data. False when the bytes are not such a stream.
bool findLastBlock(const unsigned char* data, std::size_t size, LastBlock* last);

// Turns a complete raw deflate stream into the first part of a longer one,
// which the blocks of another stream may follow from the next byte on: the
// last block's "last" bit is cleared and, unless its data ends on a byte
// boundary, an empty stored block is appended, which pads to one. False,
// leaving the bytes as they were, when they are not such a stream.
bool leaveStreamOpen(PieceBytes* stream);

#endif
