#ifndef LOGUPLOAD_CRYPTO_SHA1_H
#define LOGUPLOAD_CRYPTO_SHA1_H

#include <cstdint>

// SHA-1 (FIPS 180-4) over a caller-owned record, fed in pieces of any size.
// The same record also carries the two HMAC pads (see hmac_sha1.h), so that
// one stack object serves a whole signature. Nothing is allocated.
struct Sha1Context {
    uint32_t countLow;   // bytes fed since Sha1Init, low 32 bits
    uint32_t countHigh;  // high 32 bits, raised when countLow wraps
    uint32_t state[5];   // chaining values H0..H4
    unsigned char buffer[64];    // first (countLow % 64) bytes: the pending partial block
    unsigned char innerPad[64];  // HMAC key ^ 0x36, zero-extended to 64 bytes
    unsigned char outerPad[64];  // HMAC key ^ 0x5c
};

// Starts a digest: zero count, initial hash value. Leaves buffer and pads alone.
void Sha1Init(Sha1Context* ctx);

// Feeds len bytes; a length of zero or less changes nothing, not even the count.
void Sha1Update(Sha1Context* ctx, const unsigned char* data, int len);

// Compresses one 64-byte block into ctx->state.
void Sha1ProcessBlock(Sha1Context* ctx, const unsigned char* block);

// Pads the message and writes the 20-byte digest. The context is not reset;
// start again with Sha1Init.
void Sha1Final(Sha1Context* ctx, unsigned char* digest);

#endif
