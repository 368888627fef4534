#include "logupload/crypto/base64.h"
#include "logupload/crypto/hmac_sha1.h"
#include "cryptotest.h"

#include <QtTest>

#include <cstring>
#include <random>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

// Random inputs, fed in random pieces, against OpenSSL's libcrypto.
class TestOpenSslDifferential : public QObject {
    Q_OBJECT

private slots:
    void sha1();
    void hmacSha1();
    void base64();
};

namespace {
const int kCases = 3000;
// Fixed, so that a failing case can be replayed; the case number is reported.
const unsigned kSeed = 20190305;

QByteArray randomBytes(std::mt19937& random, int len)
{
    QByteArray data(len, '\0');
    for (char& c : data)
        c = char(random());
    return data;
}

// Mostly around the first few block edges, sometimes well past them.
int randomLength(std::mt19937& random)
{
    return random() % 4 ? int(random() % 300) : int(random() % 20000);
}

QByteArray where(int n)
{
    return "case " + QByteArray::number(n) + ", seed " + QByteArray::number(kSeed);
}
} // namespace

void TestOpenSslDifferential::sha1()
{
    std::mt19937 random(kSeed);
    for (int n = 0; n < kCases; ++n) {
        const QByteArray message = randomBytes(random, randomLength(random));
        Sha1Context ctx;
        unsigned char digest[20];
        Sha1Init(&ctx);
        feedInPieces(&ctx, message, randomPieces(random, message.size()));
        Sha1Final(&ctx, digest);

        unsigned char expected[SHA_DIGEST_LENGTH];
        SHA1(bytes(message), size_t(message.size()), expected);
        QVERIFY2(hex(digest, 20) == hex(expected, SHA_DIGEST_LENGTH), where(n));
    }
}

void TestOpenSslDifferential::hmacSha1()
{
    std::mt19937 random(kSeed + 1);
    for (int n = 0; n < kCases; ++n) {
        const QByteArray key = randomBytes(random, int(random() % 200));
        const QByteArray message = randomBytes(random, randomLength(random));
        Sha1Context ctx;
        std::memset(&ctx, int(random() & 0xff), sizeof ctx);
        unsigned char mac[20];
        HmacSha1Init(&ctx, bytes(key), key.size());
        feedInPieces(&ctx, message, randomPieces(random, message.size()), HmacSha1Update);
        HmacSha1Final(&ctx, mac);

        unsigned char expected[EVP_MAX_MD_SIZE];
        unsigned int expectedLen = 0;
        HMAC(EVP_sha1(), key.constData(), key.size(), bytes(message), size_t(message.size()), expected, &expectedLen);
        QVERIFY2(hex(mac, 20) == hex(expected, int(expectedLen)), where(n));
    }
}

void TestOpenSslDifferential::base64()
{
    std::mt19937 random(kSeed + 2);
    for (int n = 0; n < kCases; ++n) {
        const QByteArray source = randomBytes(random, randomLength(random));
        QByteArray expected(4 * ((source.size() + 2) / 3) + 1, '\0');
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()), bytes(source),
                                            source.size());
        expected.truncate(written);
        const std::string text = Base64String(bytes(source), unsigned(source.size()));
        QVERIFY2(QByteArray::fromStdString(text) == expected, where(n));
    }
}

QTEST_APPLESS_MAIN(TestOpenSslDifferential)
#include "tst_openssl_differential.moc"
