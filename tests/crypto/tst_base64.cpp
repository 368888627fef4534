#include "logupload/crypto/base64.h"
#include "cryptotest.h"

#include <QtTest>

#include <climits>

class TestBase64 : public QObject {
    Q_OBJECT

private slots:
    void rfc4648_data();
    void rfc4648();
    void sizes_data();
    void sizes();
    void stringOfNothing_data();
    void stringOfNothing();
};

namespace {
QByteArray twentyBytes()
{
    QByteArray source(20, '\0');
    for (int i = 0; i < source.size(); ++i)
        source[i] = char(i);
    return source;
}
} // namespace

void TestBase64::rfc4648_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("expected");

    // RFC 4648, section 10.
    QTest::newRow("f") << QByteArray("f") << QByteArray("Zg==");
    QTest::newRow("fo") << QByteArray("fo") << QByteArray("Zm8=");
    QTest::newRow("foo") << QByteArray("foo") << QByteArray("Zm9v");
    QTest::newRow("foob") << QByteArray("foob") << QByteArray("Zm9vYg==");
    QTest::newRow("fooba") << QByteArray("fooba") << QByteArray("Zm9vYmE=");
    QTest::newRow("foobar") << QByteArray("foobar") << QByteArray("Zm9vYmFy");
    // Every alphabet position from the top end: printf '\xfb\xef\xbe\xff' | base64
    QTest::newRow("high bytes") << QByteArray("\xfb\xef\xbe\xff") << QByteArray("++++/w==");
}

void TestBase64::rfc4648()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(Base64String(bytes(source), unsigned(source.size()))), expected);
}

void TestBase64::sizes_data()
{
    QTest::addColumn<int>("srcLen");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<bool>("nullDest");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("sizeAfter");
    QTest::addColumn<QByteArray>("text");  // written on success

    // printf '\x00\x01...\x13' | base64
    const QByteArray hmacSized = "AAECAwQFBgcICQoLDA0ODxAREhM=";
    QTest::newRow("exact capacity") << 20 << 29 << false << kBase64Ok << 28 << hmacSized;
    QTest::newRow("ample capacity") << 20 << 60 << false << kBase64Ok << 28 << hmacSized;
    QTest::newRow("one byte short") << 20 << 28 << false << kBase64DestTooSmall << 29 << QByteArray();
    QTest::newRow("size query") << 20 << 0 << true << kBase64DestTooSmall << 29 << QByteArray();
    QTest::newRow("empty source") << 0 << 7 << false << kBase64Ok << 7 << QByteArray();
    // The source is never read below: sizes only.
    QTest::newRow("2^28: beyond 32-bit 8 x srcLen")
        << (1 << 28) << 0 << true << kBase64DestTooSmall << 357913945 << QByteArray();
    QTest::newRow("largest that fits an int")
        << 1610612733 << 0 << true << kBase64DestTooSmall << 2147483645 << QByteArray();
    QTest::newRow("one more: rejected") << 1610612734 << 5 << false << kBase64BadLength << 5 << QByteArray();
    QTest::newRow("INT_MAX: rejected") << INT_MAX << 5 << false << kBase64BadLength << 5 << QByteArray();
    QTest::newRow("negative: rejected") << -1 << 5 << false << kBase64BadLength << 5 << QByteArray();
    QTest::newRow("INT_MIN: rejected") << INT_MIN << 5 << false << kBase64BadLength << 5 << QByteArray();
}

void TestBase64::sizes()
{
    QFETCH(int, srcLen);
    QFETCH(int, capacity);
    QFETCH(bool, nullDest);
    QFETCH(int, result);
    QFETCH(int, sizeAfter);
    QFETCH(QByteArray, text);

    const QByteArray source = twentyBytes();
    const QByteArray untouched(64, '#');
    QByteArray dest = untouched;
    int size = capacity;
    unsigned char* target = nullDest ? nullptr : reinterpret_cast<unsigned char*>(dest.data());
    QCOMPARE(Base64Encode(target, &size, bytes(source), srcLen), result);
    QCOMPARE(size, sizeAfter);

    if (text.isEmpty()) {
        QCOMPARE(dest, untouched);
    } else {
        // The characters, one NUL, and not a byte more.
        QCOMPARE(dest.left(size), text);
        QCOMPARE(dest.at(size), '\0');
        QCOMPARE(dest.mid(size + 1), untouched.mid(size + 1));
    }
}

void TestBase64::stringOfNothing_data()
{
    QTest::addColumn<bool>("nullData");
    QTest::addColumn<unsigned>("len");

    QTest::newRow("null data") << true << 20u;
    QTest::newRow("zero length") << false << 0u;
    QTest::newRow("length the encoder rejects") << false << 1610612734u;
    QTest::newRow("length beyond int") << false << 0x80000000u;
}

// None of these reads the source.
void TestBase64::stringOfNothing()
{
    QFETCH(bool, nullData);
    QFETCH(unsigned, len);

    const QByteArray source = twentyBytes();
    QCOMPARE(Base64String(nullData ? nullptr : bytes(source), len), std::string());
}

QTEST_APPLESS_MAIN(TestBase64)
#include "tst_base64.moc"
