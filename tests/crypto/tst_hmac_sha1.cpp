#include "logupload/crypto/hmac_sha1.h"
#include "cryptotest.h"

#include <QtTest>

#include <cstring>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

class TestHmacSha1 : public QObject {
    Q_OBJECT

private slots:
    void rfc2202_data();
    void rfc2202();
    void keySizes_data();
    void keySizes();
};

namespace {
// The context is deliberately not zeroed first: HmacSha1Init must set all it reads.
QByteArray hmacHex(Sha1Context* ctx, const QByteArray& key, int keyLen, const QByteArray& message)
{
    std::memset(ctx, 0xa5, sizeof *ctx);
    HmacSha1Init(ctx, bytes(key), keyLen);
    HmacSha1Update(ctx, bytes(message), message.size());
    unsigned char mac[20];
    HmacSha1Final(ctx, mac);
    return hex(mac, sizeof mac);
}
} // namespace

void TestHmacSha1::rfc2202_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("expected");

    QByteArray key4;
    for (char c = 1; c <= 25; ++c)
        key4.append(c);

    QTest::newRow("1") << QByteArray(20, '\x0b') << QByteArray("Hi There")
                       << QByteArray("b617318655057264e28bc0b6fb378c8ef146be00");
    QTest::newRow("2") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                       << QByteArray("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    QTest::newRow("3") << QByteArray(20, '\xaa') << QByteArray(50, '\xdd')
                       << QByteArray("125d7342b9ac11cd91a39af48aa17b4f63f175d3");
    QTest::newRow("4") << key4 << QByteArray(50, '\xcd') << QByteArray("4c9007f4026250c6bc8414f9bf50c86c2d7235da");
    QTest::newRow("5") << QByteArray(20, '\x0c') << QByteArray("Test With Truncation")
                       << QByteArray("4c1a03424b55e07fe7f27be1d58bb9324a9a5a04");
    QTest::newRow("6") << QByteArray(80, '\xaa') << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
                       << QByteArray("aa4ae5e15272d00e95705637ce8a3b55ed402112");
    QTest::newRow("7") << QByteArray(80, '\xaa')
                       << QByteArray("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data")
                       << QByteArray("e8e99d0f45237d786d6bbaa7965c7808bbff1a91");
}

void TestHmacSha1::rfc2202()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, expected);

    Sha1Context ctx;
    QCOMPARE(hmacHex(&ctx, key, key.size(), message), expected);
}

void TestHmacSha1::keySizes_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("keyLen");
    QTest::addColumn<QByteArray>("effectiveKey");

    QByteArray key65(65, '\0');
    for (int i = 0; i < key65.size(); ++i)
        key65[i] = char(i * 3 + 1);
    unsigned char hashed[SHA_DIGEST_LENGTH];
    SHA1(bytes(key65), size_t(key65.size()), hashed);

    QTest::newRow("64 bytes: used as is") << key65.left(64) << 64 << key65.left(64);
    QTest::newRow("65 bytes: hashed first") << key65 << 65
                                            << QByteArray(reinterpret_cast<const char*>(hashed), sizeof hashed);
    QTest::newRow("empty") << QByteArray() << 0 << QByteArray();
    QTest::newRow("negative length: empty") << QByteArray("unused") << -1 << QByteArray();
}

void TestHmacSha1::keySizes()
{
    QFETCH(QByteArray, key);
    QFETCH(int, keyLen);
    QFETCH(QByteArray, effectiveKey);

    const QByteArray message = "the string to sign";
    Sha1Context ctx;
    const QByteArray mac = hmacHex(&ctx, key, keyLen, message);

    const QByteArray zeroExtended = effectiveKey + QByteArray(64 - effectiveKey.size(), '\0');
    for (int i = 0; i < 64; ++i) {
        QCOMPARE(ctx.innerPad[i], static_cast<unsigned char>(zeroExtended[i] ^ 0x36));
        QCOMPARE(ctx.outerPad[i], static_cast<unsigned char>(zeroExtended[i] ^ 0x5c));
    }

    unsigned char expected[EVP_MAX_MD_SIZE];
    unsigned int expectedLen = 0;
    HMAC(EVP_sha1(), effectiveKey.constData(), effectiveKey.size(), bytes(message), size_t(message.size()), expected,
         &expectedLen);
    QCOMPARE(mac, hex(expected, int(expectedLen)));
}

QTEST_APPLESS_MAIN(TestHmacSha1)
#include "tst_hmac_sha1.moc"
