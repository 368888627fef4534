// Base64Encode and Base64String on arbitrary bytes, against OpenSSL's
// EVP_EncodeBlock, with the size rules at the exact capacity and one below.
#include "logupload/crypto/base64.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const int len = int(size);
    std::vector<unsigned char> expected(4 * ((size + 2) / 3) + 1);
    const int expectedLen = EVP_EncodeBlock(expected.data(), data, len);

    int needed = 0;
    const int query = Base64Encode(nullptr, &needed, data, len);
    if (len == 0) {
        // Nothing to do: success, and the size is left as it was.
        if (query != kBase64Ok || needed != 0)
            std::abort();
        if (!Base64String(data, 0).empty())
            std::abort();
        return 0;
    }
    if (query != kBase64DestTooSmall || needed != expectedLen + 1)
        std::abort();

    // One byte short: refused, untouched, the required size reported.
    std::vector<unsigned char> dest(size_t(needed) + 1, 0xA5);
    int capacity = needed - 1;
    if (Base64Encode(dest.data(), &capacity, data, len) != kBase64DestTooSmall || capacity != needed)
        std::abort();
    for (unsigned char c : dest)
        if (c != 0xA5)
            std::abort();

    capacity = needed;
    if (Base64Encode(dest.data(), &capacity, data, len) != kBase64Ok || capacity != expectedLen)
        std::abort();
    if (std::memcmp(dest.data(), expected.data(), size_t(expectedLen) + 1) != 0)
        std::abort();
    if (dest[size_t(needed)] != 0xA5)  // nothing past the capacity
        std::abort();

    const std::string text = Base64String(data, unsigned(size));
    if (text != std::string(reinterpret_cast<const char*>(expected.data()), size_t(expectedLen)))
        std::abort();
    return 0;
}
