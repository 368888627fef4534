#include "zlibview.h"

#include <zlib.h>

#include <cstring>

ZlibView zlibView(const unsigned char* stream, std::size_t size)
{
    ZlibView view;
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return view;
    z.next_in = const_cast<unsigned char*>(stream);
    z.avail_in = uInt(size);
    std::size_t blockStart = 0;
    bool sawLast = false;
    unsigned char out[64 * 1024];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = out;
        z.avail_out = sizeof out;
        rc = inflate(&z, Z_BLOCK);
        view.data.append(reinterpret_cast<const char*>(out), sizeof out - z.avail_out);
        // Bit 7: stopped at the end of a block; bit 6: that was the last
        // one; bits 0 to 2: the bits of the last byte read not yet used.
        if (rc == Z_OK && (z.data_type & 128)) {
            const std::size_t end = std::size_t(z.total_in) * 8 - std::size_t(z.data_type & 7);
            if (z.data_type & 64) {
                view.lastHeaderBit = blockStart;
                view.endBit = end;
                sawLast = true;
            } else {
                blockStart = end;
            }
        }
    }
    view.complete = rc == Z_STREAM_END && z.avail_in == 0 && sawLast;
    inflateEnd(&z);
    // The block's two type bits, both 0 for a stored block, follow its
    // "last" bit.
    const auto bit = [&](std::size_t i) { return (stream[i / 8] >> (i % 8)) & 1; };
    if (view.complete)
        view.lastIsStored = !bit(view.lastHeaderBit + 1) && !bit(view.lastHeaderBit + 2);
    return view;
}
