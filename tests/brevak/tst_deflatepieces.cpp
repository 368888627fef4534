// A file's pieces, each deflated into a stream of its own and joined into
// one: the walk that finds a stream's last block, and the joined streams,
// both checked by zlib's inflate. Costs well under a second on 2 cores.
#include "brevak/deflateblocks.h"
#include "brevaktestsupport.h"
#include "deflatestreams.h"

#include <QTest>

#include <zlib.h>

#include <algorithm>
#include <cstring>

// Rows of deflate data are put through the block walk, and zlib's inflate says what the answer
// should be. The streams come from deflatePiece or, for other block layouts, from zlibStream.
// findLastBlock has to agree with zlibView on the bit where the last block's header starts and the
// bit where the stream ends. It has to refuse malformed data, which leaveStreamOpen must then
// leave unchanged. The joining test appends the pieces' streams, closes only the last, and
// inflates the whole. The metatype declaration lets byte vectors be test columns.
Q_DECLARE_METATYPE(std::vector<unsigned char>)

namespace {

// A stream made by zlib's own deflate, which builds its blocks otherwise:
// fixed codes, runs only, stored blocks, and blocks ended by a full flush
// (an empty stored block) part way.
std::vector<unsigned char> zlibStream(const QByteArray& data, int level, int strategy, bool flushHalfway)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    std::vector<unsigned char> out;
    // Negative window bits make deflate write raw blocks with no zlib header or trailer, so bit 0
    // of the result is already a block header.
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy) != Z_OK)
        return out;
    // The bound is meant for a single finishing pass, so the 64 spare bytes leave room for what a
    // flush adds. If the buffer were still too short, Z_FINISH would not reach Z_STREAM_END and
    // the result would be empty, which the test rejects.
    out.resize(deflateBound(&z, uLong(data.size())) + 64);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int half = flushHalfway ? data.size() / 2 : 0;
    z.next_in = reinterpret_cast<unsigned char*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(half);
    if (half > 0)
        deflate(&z, Z_FULL_FLUSH);
    // Only the count is set again: the first call has moved next_in past the half it consumed. For
    // 716,800 bytes both halves are 358,400.
    z.avail_in = uInt(data.size() - half);
    const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(done ? out.size() - z.avail_out : 0);
    deflateEnd(&z);
    return out;
}

std::vector<unsigned char> bytes(const QByteArray& data)
{
    return std::vector<unsigned char>(data.begin(), data.end());
}

}

class TestDeflatePieces : public QObject
{
    Q_OBJECT

private slots:
    void lastBlockAsZlibSeesIt_data();
    void lastBlockAsZlibSeesIt();
    void notAStream_data();
    void notAStream();
    void piecesJoinIntoOneStream_data();
    void piecesJoinIntoOneStream();
};

void TestDeflatePieces::lastBlockAsZlibSeesIt_data()
{
    QTest::addColumn<std::vector<unsigned char>>("stream");
    const QByteArray text = sampleBytes(700 * 1024, 1);
    const QByteArray noise = noiseBytes(300 * 1024, 2);
    QTest::newRow("log text (libdeflate)") << deflatePiece(text, true);
    QTest::newRow("incompressible: stored blocks (libdeflate)") << deflatePiece(noise, true);
    QTest::newRow("zeros (libdeflate)") << deflatePiece(QByteArray(1 << 20, '\0'), true);
    QTest::newRow("empty (libdeflate)") << deflatePiece(QByteArray(), true);
    QTest::newRow("one byte (libdeflate)") << deflatePiece("x", true);
    QTest::newRow("a line (libdeflate)") << deflatePiece("2026-12-23 10:00:00 [INFO] start\n", true);
    QTest::newRow("fixed codes (zlib)") << zlibStream(text, 6, Z_FIXED, false);
    QTest::newRow("runs only (zlib)") << zlibStream(text, 6, Z_RLE, false);
    // A stored block holds at most 65,535 bytes, so these 716,800 bytes take at least 11 blocks,
    // and the walk must step over all but the last.
    QTest::newRow("stored (zlib)") << zlibStream(text, 0, Z_DEFAULT_STRATEGY, false);
    QTest::newRow("full flush halfway (zlib)") << zlibStream(text, 9, Z_DEFAULT_STRATEGY, true);
    QTest::newRow("noise, full flush halfway (zlib)") << zlibStream(noise, 1, Z_DEFAULT_STRATEGY, true);
}

void TestDeflatePieces::lastBlockAsZlibSeesIt()
{
    QFETCH(std::vector<unsigned char>, stream);
    QVERIFY(!stream.empty());
    const ZlibView zlib = zlibView(stream);
    // Checked before the walk runs, so that a bad sample stream is not mistaken for an error in
    // findLastBlock.
    QVERIFY(zlib.complete);
    LastBlock last;
    QVERIFY(findLastBlock(stream.data(), stream.size(), &last));
    // Positions are counted in bits because a deflate block can start in the middle of a byte.
    QCOMPARE(last.headerBit, zlib.lastHeaderBit);
    QCOMPARE(last.endBit, zlib.endBit);
}

void TestDeflatePieces::notAStream_data()
{
    QTest::addColumn<std::vector<unsigned char>>("stream");
    const std::vector<unsigned char> whole = deflatePiece(sampleBytes(100 * 1024, 3), true);
    QTest::newRow("nothing") << std::vector<unsigned char>();
    QTest::newRow("cut short") << std::vector<unsigned char>(whole.begin(), whole.end() - 9);
    std::vector<unsigned char> trailing = whole;
    trailing.insert(trailing.end(), {0, 0});
    QTest::newRow("bytes after its end") << trailing;
    // Sound blocks, none marked as last: the data runs out before a last block is found.
    QTest::newRow("no last block") << deflatePiece(sampleBytes(100 * 1024, 3), false);
    // 0x07 has its low three bits set: the last-block flag, then type 3, which deflate reserves.
    QTest::newRow("block type 3") << std::vector<unsigned char>{0x07, 0x00};
    // 0x01 opens a last, stored block. Its length reads 1, so the complement should be 0xFFFE, but
    // it reads 0.
    QTest::newRow("stored length without its complement")
        << std::vector<unsigned char>{0x01, 0x01, 0x00, 0x00, 0x00, 'x'};
    // Zero bits read as a stored block that is not the last, with length 0 and a complement of 0
    // where 0xFFFF is due.
    QTest::newRow("zero bits only") << std::vector<unsigned char>(64, 0);
}

void TestDeflatePieces::notAStream()
{
    QFETCH(std::vector<unsigned char>, stream);
    LastBlock last;
    QVERIFY(!findLastBlock(stream.data(), stream.size(), &last));
    PieceBytes copy(stream.begin(), stream.end());
    QVERIFY(!leaveStreamOpen(&copy));
    // The four-iterator form compares lengths too, so a copy that was cut or extended also fails.
    QVERIFY(std::equal(copy.begin(), copy.end(), stream.begin(), stream.end()));
}

void TestDeflatePieces::piecesJoinIntoOneStream_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    // What the first piece's own stream must be like for the row to test
    // its case: its last block stored, or compressed and ending on a byte
    // boundary.
    QTest::addColumn<bool>("firstStored");
    QTest::addColumn<bool>("firstEndsOnByte");
    const QByteArray aligned = dataEndingOnByteBoundary(200 * 1024);
    QVERIFY(!aligned.isEmpty());
    const QByteArray text = sampleBytes(300 * 1024, 4);
    const QByteArray noise = noiseBytes(200 * 1024, 5);
    QTest::newRow("log text") << QList<QByteArray>{text, sampleBytes(250 * 1024, 6), text} << false << false;
    QTest::newRow("a last block that ends on a byte boundary")
        << QList<QByteArray>{aligned, text} << false << true;
    // Stored data is made of whole bytes, so a stream whose last block is stored ends on a byte
    // boundary: both flags are true.
    QTest::newRow("incompressible, stored by libdeflate")
        << QList<QByteArray>{noise, noiseBytes(100 * 1024, 7), noise} << true << true;
    QTest::newRow("stored, then compressed, then stored") << QList<QByteArray>{noise, text, noise} << true << true;
    QTest::newRow("an empty piece") << QList<QByteArray>{text, QByteArray(), text} << false << false;
    QTest::newRow("tiny pieces") << QList<QByteArray>{"a", "bc", QByteArray(), "def", text} << false << false;
    QTest::newRow("zeros") << QList<QByteArray>{QByteArray(1 << 20, '\0'), QByteArray(1000, '\0')} << false
                           << false;
}

void TestDeflatePieces::piecesJoinIntoOneStream()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(bool, firstStored);
    QFETCH(bool, firstEndsOnByte);
    // The first piece is closed here, unlike in the join, because inflate needs a last block to
    // report.
    const ZlibView first = zlibView(deflatePiece(pieces.first(), true));
    QVERIFY(first.complete);
    // A false flag demands nothing: it does not claim that the first stream lacks the property.
    if (firstStored)
        QVERIFY(first.lastIsStored);
    if (firstEndsOnByte)
        QCOMPARE(first.endBit % 8, std::size_t(0));

    std::vector<unsigned char> joined;
    QByteArray data;
    for (int i = 0; i < pieces.size(); ++i) {
        // With three pieces only i == 2 closes its stream. An earlier last block would make
        // inflate stop there and miss the pieces after it.
        const std::vector<unsigned char> stream = deflatePiece(pieces[i], i == pieces.size() - 1);
        QVERIFY(!stream.empty());
        joined.insert(joined.end(), stream.begin(), stream.end());
        data += pieces[i];
    }
    const ZlibView zlib = zlibView(joined);
    QVERIFY(zlib.complete);
    QVERIFY(zlib.data == data.toStdString());
}

QTEST_GUILESS_MAIN(TestDeflatePieces)
#include "tst_deflatepieces.moc"
