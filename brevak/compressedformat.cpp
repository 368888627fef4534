#include "compressedformat.h"

bool looksCompressed(const QByteArray& head)
{
    static const char* const magics[] = {
        "PK\x03\x04",             // zip
        "PK\x05\x06",             // empty zip
        "\x1f\x8b",               // gzip
        "BZh",                    // bzip2
        "\xfd" "7zXZ",            // xz
        "\x28\xb5\x2f\xfd",       // zstd
        "7z\xbc\xaf\x27\x1c",     // 7z
        "\x89PNG",                // png
        "\xff\xd8\xff",           // jpeg
    };
    for (const char* magic : magics) {
        if (head.startsWith(magic))
            return true;
    }
    return false;
}
