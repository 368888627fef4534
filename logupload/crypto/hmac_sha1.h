#ifndef LOGUPLOAD_CRYPTO_HMAC_SHA1_H
#define LOGUPLOAD_CRYPTO_HMAC_SHA1_H

#include "logupload/crypto/sha1.h"

// HMAC-SHA1 (RFC 2104, 64-byte blocks, 20-byte MAC) over a Sha1Context.
// Order: HmacSha1Init, HmacSha1Update any number of times, HmacSha1Final once.

// Prepares both pads from the key and starts the inner hash. A key longer
// than 64 bytes is replaced by its SHA-1 digest; keyLen <= 0 is the empty key.
void HmacSha1Init(Sha1Context* ctx, const unsigned char* key, int keyLen);

// Feeds message bytes; a length of zero or less changes nothing.
void HmacSha1Update(Sha1Context* ctx, const unsigned char* data, int len);

// Finishes the inner hash, runs the outer one and writes the 20-byte MAC.
void HmacSha1Final(Sha1Context* ctx, unsigned char* mac);

#endif
