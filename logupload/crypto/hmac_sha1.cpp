#include "logupload/crypto/hmac_sha1.h"

#include <cstring>

namespace {
const int kBlockSize = 64;
const int kDigestSize = 20;
}

void HmacSha1Init(Sha1Context* ctx, const unsigned char* key, int keyLen)
{
    unsigned char keyDigest[kDigestSize];
    if (keyLen > kBlockSize) {
        Sha1Context keyContext;
        Sha1Init(&keyContext);
        Sha1Update(&keyContext, key, keyLen);
        Sha1Final(&keyContext, keyDigest);
        key = keyDigest;
        keyLen = kDigestSize;
    }

    std::memset(ctx->innerPad, 0x36, kBlockSize);
    std::memset(ctx->outerPad, 0x5c, kBlockSize);
    for (int i = 0; i < keyLen; ++i) {
        ctx->innerPad[i] ^= key[i];
        ctx->outerPad[i] ^= key[i];
    }

    Sha1Init(ctx);
    Sha1Update(ctx, ctx->innerPad, kBlockSize);
}

void HmacSha1Update(Sha1Context* ctx, const unsigned char* data, int len)
{
    Sha1Update(ctx, data, len);
}

void HmacSha1Final(Sha1Context* ctx, unsigned char* mac)
{
    unsigned char innerDigest[kDigestSize];
    Sha1Final(ctx, innerDigest);

    Sha1Init(ctx);
    Sha1Update(ctx, ctx->outerPad, kBlockSize);
    Sha1Update(ctx, innerDigest, kDigestSize);
    Sha1Final(ctx, mac);
}
