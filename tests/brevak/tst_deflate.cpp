// The pieces a file is deflated in: sizes around the piece boundaries, pieces
// whose streams end in ways the join must handle, and archives that are the
// same byte for byte whatever the number of threads.
#include "brevak/brevak.h"
#include "brevak/deflatejob.h"
#include "brevaktestsupport.h"
#include "deflatestreams.h"
#include "common/externalcheck.h"
#include "common/testdatadir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTest>

// Packs generated files under a thread count set through BREVAK_THREADS and has readers other than
// the packer compare the archive with the source. Sizes and contents are chosen relative to
// deflateChunkSize, so the cases follow that constant if it changes. Each test builds its own
// TestDataDir and puts the archive beside the packed folder, not in it, so the archive is never
// part of its own input.
class TestDeflate : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void pieceBoundaries_data();
    void pieceBoundaries();
    void pieceStreams_data();
    void pieceStreams();
    void sameArchiveForAnyThreadCount();
};

// Qt Test runs this after every data row, failed ones included, so a thread count set by one row
// can't reach the next.
void TestDeflate::cleanup()
{
    qunsetenv("BREVAK_THREADS");
}

void TestDeflate::pieceBoundaries_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("threads");
    const qint64 piece = qint64(deflateChunkSize);
    const struct { const char* name; qint64 size; } sizes[] = {
        {"empty", 0},
        {"1 byte", 1},
        {"piece - 1", piece - 1},
        {"piece", piece},
        {"piece + 1", piece + 1},
        {"two pieces", 2 * piece},
        {"many pieces", 7 * piece + 12345},
    };
    // Seven sizes on two thread counts make 14 rows.
    for (const auto& s : sizes) {
        for (const QByteArray threads : {"1", "4"})
            QTest::addRow("%s, %s threads", s.name, threads.constData()) << s.size << threads;
    }
}

void TestDeflate::pieceBoundaries()
{
    QFETCH(qint64, size);
    QFETCH(QByteArray, threads);
    qputenv("BREVAK_THREADS", threads);
    TestDataDir data;
    const QString folder = data.makeDir("log");
    const QString file = data.writeFile("log/data.bin", sampleBytes(size, quint32(size)));
    // A second file right behind: the first one's stream must end cleanly.
    data.writeFile("log/next.txt", "after");
    const QString zip = data.path() + "/log.zip";

    QVERIFY(Brevak().ZipDir(folder, zip, "", "", ""));
    QCOMPARE(ExternalCheck::zipMatchesFolder(zip, folder), QString());

    const QString joined = data.path() + "/files.zip";
    // The same file goes through the other entry point; with data.path() as the base its entry is
    // named log/data.bin, as the next check expects.
    QVERIFY(Brevak().ZipFiles({file}, {}, joined, data.path(), "", "", ""));
    QCOMPARE(entryMatchesFile(joined, "log/data.bin", file), QString());
}

void TestDeflate::pieceStreams_data()
{
    QTest::addColumn<QByteArray>("content");
    const qint64 piece = qint64(deflateChunkSize);
    const QByteArray aligned = dataEndingOnByteBoundary(piece);
    // An empty result would leave a row of just 1000 sample bytes, which would pass without the
    // boundary being met.
    QVERIFY(!aligned.isEmpty());
    // The 1000 bytes behind the aligned piece keep it from being the last, so its stream has to be
    // joined to another.
    QTest::newRow("a piece whose last block ends on a byte boundary") << aligned + sampleBytes(1000, 9);
    // Two and a half pieces: two full ones and a half.
    QTest::newRow("incompressible pieces, stored by libdeflate") << noiseBytes(piece * 5 / 2, 10);
    // The noise fills exactly one piece, so the change to text falls on the join.
    QTest::newRow("incompressible, then log text") << noiseBytes(piece, 11) + sampleBytes(300000, 12);
}

// Each a file of 1 to 3 pieces, read back by every reader.
void TestDeflate::pieceStreams()
{
    QFETCH(QByteArray, content);
    qputenv("BREVAK_THREADS", "2");
    TestDataDir data;
    const QString folder = data.makeDir("log");
    data.writeFile("log/data.bin", content);
    const QString zip = data.path() + "/log.zip";
    QVERIFY(Brevak().ZipDir(folder, zip, "", "", ""));
    QCOMPARE(ExternalCheck::zipMatchesFolder(zip, folder), QString());
}

void TestDeflate::sameArchiveForAnyThreadCount()
{
    TestDataDir data;
    const QString folder = data.makeDir("log");
    const qint64 piece = qint64(deflateChunkSize);
    for (int i = 0; i < 200; ++i)  // small files, many in flight at once
        data.writeFile(QString("log/small/%1.log").arg(i), sampleBytes(i * 97, quint32(i)));
    // The sizes run from 0 for i = 0, through one and a half pieces plus 1 byte, to seven and a
    // half pieces plus 5 bytes for i = 5.
    for (int i = 0; i < 6; ++i)    // files of many pieces among them
        data.writeFile(QString("log/big%1.log").arg(i), sampleBytes(i * piece * 3 / 2 + i, quint32(i + 1000)));
    data.writeFile("log/zero.bin", QByteArray(int(5 * piece), '\0'));
    const QString zip = data.path() + "/log.zip";

    QByteArray first;
    // The source files are written once, before this loop, so the thread count is what differs
    // between rounds.
    for (const QByteArray threads : {"1", "2", "7", "16"}) {
        qputenv("BREVAK_THREADS", threads);
        QVERIFY(Brevak().ZipDir(folder, zip, "", "", ""));
        const QByteArray digest = QCryptographicHash::hash(readBytes(zip), QCryptographicHash::Sha256);
        // True in the first round only, as a digest is never empty. The readers check that archive
        // alone; a later one with the same digest has the same bytes.
        if (first.isEmpty()) {
            QCOMPARE(ExternalCheck::zipMatchesFolder(zip, folder), QString());
            first = digest;
        }
        QVERIFY2(digest == first, threads.constData());
    }
}

QTEST_GUILESS_MAIN(TestDeflate)
#include "tst_deflate.moc"
