#include "logupload/crypto/sha1.h"

#include <cstring>

namespace {

// 0x80 then zeros: the most padding a message can need is one whole block.
const unsigned char kPadding[64] = {0x80};

inline uint32_t RotateLeft(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

inline uint32_t LoadBigEndian(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void StoreBigEndian(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

} // namespace

// The message schedule lives in a ring of sixteen words: word t overwrites
// word t - 16, which no later step reads. W[t-3], W[t-8], W[t-14] and W[t-16]
// sit at (t + 13), (t + 8), (t + 2) and t modulo 16.
#define SHA1_W(t) w[(t) & 15]
#define SHA1_LOAD(t) (SHA1_W(t) = LoadBigEndian(block + 4 * (t)))
#define SHA1_EXPAND(t) \
    (SHA1_W(t) = RotateLeft(SHA1_W((t) + 13) ^ SHA1_W((t) + 8) ^ SHA1_W((t) + 2) ^ SHA1_W(t), 1))

// One step. Instead of shifting the five working values along, each step
// names them in rotated order, so e receives the new value and b is rotated
// in place.
#define SHA1_STEP(word, f, k, a, b, c, d, e)                  \
    do {                                                      \
        (e) += RotateLeft((a), 5) + (f) + (k) + (word);       \
        (b) = RotateLeft((b), 30);                            \
    } while (0)

#define SHA1_CHOOSE(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_PARITY(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_MAJORITY(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))

// The four shapes of a step: where its word comes from, which function and
// which constant it uses.
#define T_0_15(t, a, b, c, d, e) SHA1_STEP(SHA1_LOAD(t), SHA1_CHOOSE(b, c, d), 0x5a827999u, a, b, c, d, e)
#define T_16_19(t, a, b, c, d, e) SHA1_STEP(SHA1_EXPAND(t), SHA1_CHOOSE(b, c, d), 0x5a827999u, a, b, c, d, e)
#define T_20_39(t, a, b, c, d, e) SHA1_STEP(SHA1_EXPAND(t), SHA1_PARITY(b, c, d), 0x6ed9eba1u, a, b, c, d, e)
#define T_40_59(t, a, b, c, d, e) SHA1_STEP(SHA1_EXPAND(t), SHA1_MAJORITY(b, c, d), 0x8f1bbcdcu, a, b, c, d, e)
#define T_60_79(t, a, b, c, d, e) SHA1_STEP(SHA1_EXPAND(t), SHA1_PARITY(b, c, d), 0xca62c1d6u, a, b, c, d, e)

void Sha1ProcessBlock(Sha1Context* ctx, const unsigned char* block)
{
    uint32_t w[16];
    uint32_t a = ctx->state[0];
    uint32_t b = ctx->state[1];
    uint32_t c = ctx->state[2];
    uint32_t d = ctx->state[3];
    uint32_t e = ctx->state[4];

    // Five steps a line: after each line the names are back in their places.
    T_0_15( 0, a, b, c, d, e); T_0_15( 1, e, a, b, c, d); T_0_15( 2, d, e, a, b, c); T_0_15( 3, c, d, e, a, b); T_0_15( 4, b, c, d, e, a);
    T_0_15( 5, a, b, c, d, e); T_0_15( 6, e, a, b, c, d); T_0_15( 7, d, e, a, b, c); T_0_15( 8, c, d, e, a, b); T_0_15( 9, b, c, d, e, a);
    T_0_15(10, a, b, c, d, e); T_0_15(11, e, a, b, c, d); T_0_15(12, d, e, a, b, c); T_0_15(13, c, d, e, a, b); T_0_15(14, b, c, d, e, a);
    T_0_15(15, a, b, c, d, e); T_16_19(16, e, a, b, c, d); T_16_19(17, d, e, a, b, c); T_16_19(18, c, d, e, a, b); T_16_19(19, b, c, d, e, a);

    T_20_39(20, a, b, c, d, e); T_20_39(21, e, a, b, c, d); T_20_39(22, d, e, a, b, c); T_20_39(23, c, d, e, a, b); T_20_39(24, b, c, d, e, a);
    T_20_39(25, a, b, c, d, e); T_20_39(26, e, a, b, c, d); T_20_39(27, d, e, a, b, c); T_20_39(28, c, d, e, a, b); T_20_39(29, b, c, d, e, a);
    T_20_39(30, a, b, c, d, e); T_20_39(31, e, a, b, c, d); T_20_39(32, d, e, a, b, c); T_20_39(33, c, d, e, a, b); T_20_39(34, b, c, d, e, a);
    T_20_39(35, a, b, c, d, e); T_20_39(36, e, a, b, c, d); T_20_39(37, d, e, a, b, c); T_20_39(38, c, d, e, a, b); T_20_39(39, b, c, d, e, a);

    T_40_59(40, a, b, c, d, e); T_40_59(41, e, a, b, c, d); T_40_59(42, d, e, a, b, c); T_40_59(43, c, d, e, a, b); T_40_59(44, b, c, d, e, a);
    T_40_59(45, a, b, c, d, e); T_40_59(46, e, a, b, c, d); T_40_59(47, d, e, a, b, c); T_40_59(48, c, d, e, a, b); T_40_59(49, b, c, d, e, a);
    T_40_59(50, a, b, c, d, e); T_40_59(51, e, a, b, c, d); T_40_59(52, d, e, a, b, c); T_40_59(53, c, d, e, a, b); T_40_59(54, b, c, d, e, a);
    T_40_59(55, a, b, c, d, e); T_40_59(56, e, a, b, c, d); T_40_59(57, d, e, a, b, c); T_40_59(58, c, d, e, a, b); T_40_59(59, b, c, d, e, a);

    T_60_79(60, a, b, c, d, e); T_60_79(61, e, a, b, c, d); T_60_79(62, d, e, a, b, c); T_60_79(63, c, d, e, a, b); T_60_79(64, b, c, d, e, a);
    T_60_79(65, a, b, c, d, e); T_60_79(66, e, a, b, c, d); T_60_79(67, d, e, a, b, c); T_60_79(68, c, d, e, a, b); T_60_79(69, b, c, d, e, a);
    T_60_79(70, a, b, c, d, e); T_60_79(71, e, a, b, c, d); T_60_79(72, d, e, a, b, c); T_60_79(73, c, d, e, a, b); T_60_79(74, b, c, d, e, a);
    T_60_79(75, a, b, c, d, e); T_60_79(76, e, a, b, c, d); T_60_79(77, d, e, a, b, c); T_60_79(78, c, d, e, a, b); T_60_79(79, b, c, d, e, a);

    ctx->state[0] += a;
    ctx->state[1] += b;
    ctx->state[2] += c;
    ctx->state[3] += d;
    ctx->state[4] += e;
}

void Sha1Init(Sha1Context* ctx)
{
    ctx->countLow = 0;
    ctx->countHigh = 0;
    ctx->state[0] = 0x67452301u;
    ctx->state[1] = 0xefcdab89u;
    ctx->state[2] = 0x98badcfeu;
    ctx->state[3] = 0x10325476u;
    ctx->state[4] = 0xc3d2e1f0u;
}

void Sha1Update(Sha1Context* ctx, const unsigned char* data, int len)
{
    if (len <= 0)
        return;
    const uint32_t count = static_cast<uint32_t>(len);
    uint32_t fill = ctx->countLow & 63;
    ctx->countLow += count;
    if (ctx->countLow < count)
        ++ctx->countHigh;

    uint32_t left = count;
    if (fill > 0 && left >= 64 - fill) {
        std::memcpy(ctx->buffer + fill, data, 64 - fill);
        Sha1ProcessBlock(ctx, ctx->buffer);
        data += 64 - fill;
        left -= 64 - fill;
        fill = 0;
    }
    // Whole blocks are compressed where they lie.
    for (; left >= 64; data += 64, left -= 64)
        Sha1ProcessBlock(ctx, data);
    if (left > 0)
        std::memcpy(ctx->buffer + fill, data, left);
}

void Sha1Final(Sha1Context* ctx, unsigned char* digest)
{
    unsigned char bitLength[8];
    StoreBigEndian(bitLength, (ctx->countHigh << 3) | (ctx->countLow >> 29));
    StoreBigEndian(bitLength + 4, ctx->countLow << 3);

    // Room for the 8 length bytes must remain after the 0x80 byte, so a block
    // filled past 55 bytes spills into one more.
    const uint32_t fill = ctx->countLow & 63;
    const int padLength = static_cast<int>(fill < 56 ? 56 - fill : 120 - fill);
    Sha1Update(ctx, kPadding, padLength);
    Sha1Update(ctx, bitLength, 8);

    for (int i = 0; i < 5; ++i)
        StoreBigEndian(digest + 4 * i, ctx->state[i]);
}
