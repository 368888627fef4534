// SHA-1 and HMAC-SHA1 on arbitrary keys and messages, fed in arbitrary
// pieces (zero and negative lengths among them), against OpenSSL.
#include "logupload/crypto/hmac_sha1.h"
#include "logupload/crypto/sha1.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Feeds message to update() in pieces whose sizes come from the input.
template <typename Update>
void feedInPieces(FuzzedDataProvider& input, const std::vector<unsigned char>& message, Sha1Context* ctx,
                  Update update)
{
    size_t done = 0;
    while (done < message.size()) {
        size_t piece = input.ConsumeIntegralInRange<size_t>(0, message.size() - done);
        if (input.remaining_bytes() == 0)
            piece = message.size() - done;
        update(ctx, message.data() + done, int(piece));
        if (input.ConsumeBool())
            update(ctx, message.data() + done, -input.ConsumeIntegralInRange<int>(0, 1000));
        done += piece;
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::vector<unsigned char> key = input.ConsumeBytes<unsigned char>(input.ConsumeIntegralInRange<size_t>(0, 200));
    const std::vector<unsigned char> message =
        input.ConsumeBytes<unsigned char>(input.ConsumeIntegralInRange<size_t>(0, 4096));

    unsigned char expected[EVP_MAX_MD_SIZE];
    unsigned int expectedLen = 0;
    EVP_Digest(message.data(), message.size(), expected, &expectedLen, EVP_sha1(), nullptr);
    Sha1Context ctx;
    std::memset(&ctx, 0x5A, sizeof ctx);  // nothing may depend on a cleared record
    Sha1Init(&ctx);
    feedInPieces(input, message, &ctx, Sha1Update);
    unsigned char digest[20];
    Sha1Final(&ctx, digest);
    if (expectedLen != 20 || std::memcmp(digest, expected, 20) != 0)
        std::abort();

    // OpenSSL refuses a null key even when it is empty.
    static const unsigned char none = 0;
    if (!HMAC(EVP_sha1(), key.empty() ? &none : key.data(), int(key.size()),
              message.empty() ? &none : message.data(), message.size(), expected, &expectedLen))
        std::abort();
    std::memset(&ctx, 0xC3, sizeof ctx);
    HmacSha1Init(&ctx, key.data(), int(key.size()));
    feedInPieces(input, message, &ctx, HmacSha1Update);
    unsigned char mac[20];
    HmacSha1Final(&ctx, mac);
    if (expectedLen != 20 || std::memcmp(mac, expected, 20) != 0)
        std::abort();
    return 0;
}
