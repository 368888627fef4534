#include "logupload/crypto/sha1.h"
#include "cryptotest.h"

#include <QtTest>

#include <climits>
#include <cstring>
#include <random>

// The carry test sets OpenSSL's bit counter directly, which only the
// low-level (deprecated) interface allows.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

class TestSha1 : public QObject {
    Q_OBJECT

private slots:
    void publishedDigests_data();
    void publishedDigests();
    void piecesGiveTheWholeResult_data();
    void piecesGiveTheWholeResult();
    void nonPositiveLengthsChangeNothing_data();
    void nonPositiveLengthsChangeNothing();
    void paddingBoundaries_data();
    void paddingBoundaries();
    void countCarriesPastTwoToThe32_data();
    void countCarriesPastTwoToThe32();
};

namespace {
// FIPS 180-4 / FIPS 180-2 appendix A, the two-block message.
const QByteArray k448BitMessage = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// The 896-bit example of the FIPS 180-4 example set.
const QByteArray k896BitMessage =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
const QByteArray kMillionA(1000000, 'a');
const QByteArray kMillionADigest = "34aa973cd4c4daa4f61eeb2bdbad27316534016f";
} // namespace

void TestSha1::publishedDigests_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("abc") << QByteArray("abc") << QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d");
    QTest::newRow("448 bits") << k448BitMessage << QByteArray("84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    QTest::newRow("896 bits") << k896BitMessage << QByteArray("a49b2446a02c645bf419f995b67091253a04a259");
    QTest::newRow("million a") << kMillionA << kMillionADigest;
    // printf '' | sha1sum
    QTest::newRow("empty") << QByteArray() << QByteArray("da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

void TestSha1::publishedDigests()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, expected);
    QCOMPARE(sha1Hex(message), expected);
}

void TestSha1::piecesGiveTheWholeResult_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QVector<int>>("pieces");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray digest896 = "a49b2446a02c645bf419f995b67091253a04a259";
    QTest::newRow("1 byte at a time") << k896BitMessage << QVector<int>(k896BitMessage.size(), 1) << digest896;
    QTest::newRow("63 + 1 + rest") << k896BitMessage << QVector<int>{63, 1} << digest896;
    QTest::newRow("64 + 64 + rest") << kMillionA << QVector<int>{64, 64} << kMillionADigest;
    QTest::newRow("1 + 63 + 64 + rest") << kMillionA << QVector<int>{1, 63, 64} << kMillionADigest;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        std::mt19937 random(seed);
        QTest::addRow("random splits, seed %u", seed) << kMillionA << randomPieces(random, kMillionA.size())
                                                      << kMillionADigest;
    }
}

void TestSha1::piecesGiveTheWholeResult()
{
    QFETCH(QByteArray, message);
    QFETCH(QVector<int>, pieces);
    QFETCH(QByteArray, expected);

    Sha1Context ctx;
    unsigned char digest[20];
    Sha1Init(&ctx);
    feedInPieces(&ctx, message, pieces);
    Sha1Final(&ctx, digest);
    QCOMPARE(hex(digest, 20), expected);
}

void TestSha1::nonPositiveLengthsChangeNothing_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("zero") << 0;
    QTest::newRow("minus one") << -1;
    QTest::newRow("INT_MIN") << INT_MIN;
}

void TestSha1::nonPositiveLengthsChangeNothing()
{
    QFETCH(int, length);

    Sha1Context ctx;
    std::memset(&ctx, 0, sizeof ctx);
    Sha1Init(&ctx);
    feedInPieces(&ctx, QByteArray("ten bytes!"), {});
    Sha1Context before;
    std::memcpy(&before, &ctx, sizeof ctx);

    // Nothing may be read either: the pointer leads nowhere.
    Sha1Update(&ctx, nullptr, length);
    QCOMPARE(std::memcmp(&before, &ctx, sizeof ctx), 0);
}

void TestSha1::paddingBoundaries_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("padding");
    QTest::addColumn<QByteArray>("expected");

    // head -c LENGTH /dev/zero | tr '\0' a | sha1sum
    QTest::newRow("55: fits one block") << 55 << 1 << QByteArray("c1c8bbdc22796e28c0e15163d20899b65621d65a");
    QTest::newRow("56: spills into a second") << 56 << 64 << QByteArray("c2db330f6083854c99d4b5bfb6e8f29f201be699");
    QTest::newRow("64: a whole block") << 64 << 56 << QByteArray("0098ba824b5c16427bd7a1122a5a442a25ec644d");
}

void TestSha1::paddingBoundaries()
{
    QFETCH(int, length);
    QFETCH(int, padding);
    QFETCH(QByteArray, expected);

    Sha1Context ctx;
    unsigned char digest[20];
    Sha1Init(&ctx);
    feedInPieces(&ctx, QByteArray(length, 'a'), {});
    Sha1Final(&ctx, digest);
    QCOMPARE(hex(digest, 20), expected);
    // The final step feeds padding and the 8 length bytes through the count.
    QCOMPARE(ctx.countLow, uint32_t(length + padding + 8));
    QCOMPARE(ctx.countLow % 64, 0u);
}

void TestSha1::countCarriesPastTwoToThe32_data()
{
    QTest::addColumn<uint32_t>("startHigh");
    QTest::addColumn<uint32_t>("startLow");
    QTest::addColumn<int>("length");

    // Start counts are whole blocks, so that both sides begin with an empty buffer.
    QTest::newRow("wraps inside the update") << 0u << 0xffffffc0u << 100;
    QTest::newRow("lands exactly on 2^32") << 0u << 0xffffffc0u << 64;
    QTest::newRow("only the padding wraps") << 0u << 0xffffff80u << 1;
    QTest::newRow("high word already set") << 5u << 0xffffffc0u << 300;
    QTest::newRow("top bits move into the bit length") << 7u << 0xe0000000u << 10;
}

void TestSha1::countCarriesPastTwoToThe32()
{
    QFETCH(uint32_t, startHigh);
    QFETCH(uint32_t, startLow);
    QFETCH(int, length);

    QByteArray message(length, '\0');
    for (int i = 0; i < length; ++i)
        message[i] = char(i * 7 + 1);
    const uint64_t startBytes = (uint64_t(startHigh) << 32) | startLow;

    Sha1Context ctx;
    Sha1Init(&ctx);
    ctx.countHigh = startHigh;
    ctx.countLow = startLow;
    feedInPieces(&ctx, message, {});
    const uint64_t endBytes = startBytes + uint64_t(length);
    QCOMPARE(ctx.countHigh, uint32_t(endBytes >> 32));
    QCOMPARE(ctx.countLow, uint32_t(endBytes));
    unsigned char digest[20];
    Sha1Final(&ctx, digest);

    // OpenSSL, told that as many bytes went before, hashes what follows.
    SHA_CTX reference;
    SHA1_Init(&reference);
    const uint64_t startBits = startBytes * 8;
    reference.Nl = static_cast<SHA_LONG>(startBits);
    reference.Nh = static_cast<SHA_LONG>(startBits >> 32);
    SHA1_Update(&reference, message.constData(), size_t(length));
    unsigned char expected[20];
    SHA1_Final(expected, &reference);
    QCOMPARE(hex(digest, 20), hex(expected, 20));
}

QTEST_APPLESS_MAIN(TestSha1)
#include "tst_sha1.moc"
