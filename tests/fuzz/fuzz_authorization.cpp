// MakeAuthorization on arbitrary bytes in all five arguments: the value is
// "OSS " + id + ":" + 28 base64 characters, the last one "=", and the
// signature is OpenSSL's HMAC-SHA1 of the string to sign.
#include "logupload/signing.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string verb = input.ConsumeRandomLengthString(16);
    const std::string date = input.ConsumeRandomLengthString(64);
    const std::string objectName = input.ConsumeRandomLengthString(512);
    const std::string id = input.ConsumeRandomLengthString(128);
    const std::string secret = input.ConsumeRemainingBytesAsString();

    const std::string value = MakeAuthorization(verb, date, objectName, id, secret);
    const std::string head = "OSS " + id + ":";
    if (value.size() != head.size() + 28 || value.compare(0, head.size(), head) != 0)
        std::abort();
    const std::string signature = value.substr(head.size());
    for (size_t i = 0; i < 27; ++i) {
        const char c = signature[i];
        const bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                            || c == '+' || c == '/';
        if (!base64)
            std::abort();
    }
    if (signature[27] != '=')
        std::abort();

    const std::string toSign = verb + "\n\n\n" + date + "\n" + "/kpl-logs/" + objectName;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLen = 0;
    HMAC(EVP_sha1(), secret.data(), int(secret.size()), reinterpret_cast<const unsigned char*>(toSign.data()),
         toSign.size(), mac, &macLen);
    unsigned char expected[32];
    const int expectedLen = EVP_EncodeBlock(expected, mac, int(macLen));
    if (signature != std::string(reinterpret_cast<const char*>(expected), size_t(expectedLen)))
        std::abort();
    return 0;
}
