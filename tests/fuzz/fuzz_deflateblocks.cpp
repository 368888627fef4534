// The walk that finds a deflate stream's last block, over any bytes: it must
// never read outside them, must find what zlib's inflate finds in every
// stream that inflate takes whole, and a stream it leaves open must go on
// into the next one: inflated after it, an empty last block adds nothing.
#include "brevak/deflateblocks.h"
#include "common/zlibview.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    LastBlock last;
    const bool walked = findLastBlock(data, size, &last);
    if (walked && !(last.headerBit < last.endBit && last.endBit <= size * 8)) {
        std::fprintf(stderr, "last block at %zu to %zu in %zu bytes\n", last.headerBit, last.endBit, size);
        std::abort();
    }
    const ZlibView zlib = zlibView(data, size);
    if (!zlib.complete)
        return 0;
    if (!walked || last.headerBit != zlib.lastHeaderBit || last.endBit != zlib.endBit) {
        std::fprintf(stderr, "walk: %d, %zu to %zu; zlib: %zu to %zu\n", walked, last.headerBit,
                     last.endBit, zlib.lastHeaderBit, zlib.endBit);
        std::abort();
    }
    PieceBytes open(data, data + size);
    if (!leaveStreamOpen(&open))
        std::abort();
    open.insert(open.end(), {0x03, 0x00});  // a last block with fixed codes and no data
    const ZlibView joined = zlibView(open.data(), open.size());
    if (!joined.complete || joined.data != zlib.data) {
        std::fprintf(stderr, "the stream left open does not go on\n");
        std::abort();
    }
    return 0;
}
