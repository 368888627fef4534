#include "logupload/crypto/base64.h"

#include <climits>
#include <cstdint>
#include <vector>

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const unsigned char kPad = '=';

// 4 * ceil(srcLen / 3) + 1, in 64-bit so that no length can overflow it.
int64_t RequiredSize(int srcLen)
{
    const int64_t bits = 8 * int64_t(srcLen);
    int64_t n = bits / 6;
    const int64_t rest = bits - 6 * n;
    if (rest == 2)
        n += 3;
    else if (rest == 4)
        n += 2;
    return n + 1;
}
} // namespace

int Base64Encode(unsigned char* dest, int* destSize, const unsigned char* src, int srcLen)
{
    if (srcLen == 0)
        return kBase64Ok;
    if (srcLen < 0)
        return kBase64BadLength;
    const int64_t required = RequiredSize(srcLen);
    if (required > INT_MAX)
        return kBase64BadLength;
    if (*destSize < required) {
        *destSize = static_cast<int>(required);
        return kBase64DestTooSmall;
    }

    unsigned char* out = dest;
    int i = 0;
    for (; srcLen - i >= 3; i += 3) {
        const unsigned b0 = src[i], b1 = src[i + 1], b2 = src[i + 2];
        *out++ = kAlphabet[b0 >> 2];
        *out++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        *out++ = kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
        *out++ = kAlphabet[b2 & 63];
    }
    if (srcLen - i == 1) {
        const unsigned b0 = src[i];
        *out++ = kAlphabet[b0 >> 2];
        *out++ = kAlphabet[(b0 & 3) << 4];
        *out++ = kPad;
        *out++ = kPad;
    } else if (srcLen - i == 2) {
        const unsigned b0 = src[i], b1 = src[i + 1];
        *out++ = kAlphabet[b0 >> 2];
        *out++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        *out++ = kAlphabet[(b1 & 15) << 2];
        *out++ = kPad;
    }
    *out = '\0';
    *destSize = static_cast<int>(out - dest);
    return kBase64Ok;
}

std::string Base64String(const unsigned char* data, unsigned int len)
{
    // A length beyond int would turn negative on the way in; say so plainly.
    if (data == nullptr || len == 0 || len > unsigned(INT_MAX))
        return std::string();

    int size = 0;
    Base64Encode(nullptr, &size, data, static_cast<int>(len));  // size query
    std::vector<unsigned char> text(static_cast<size_t>(size), 0);
    if (Base64Encode(text.data(), &size, data, static_cast<int>(len)) != kBase64Ok)
        return std::string();
    text[static_cast<size_t>(size)] = '\0';
    return std::string(reinterpret_cast<const char*>(text.data()));
}
