// The pieces a file is deflated in: sizes around the piece boundaries, pieces
// whose streams end in ways the join must handle, archives that are the
// same byte for byte whatever the number of threads, and folders packed in
// one go that give the archives that ZipDir gives one at a time.
#include "brevak/brevak.h"
#include "brevak/brevakfolders.h"
#include "brevak/deflatejob.h"
#include "brevaktestsupport.h"
#include "deflatestreams.h"
#include "common/externalcheck.h"
#include "common/testdatadir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTest>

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
    void foldersPackedTogether_data();
    void foldersPackedTogether();
};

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
    QVERIFY(Brevak().ZipFiles({file}, {}, joined, data.path(), "", "", ""));
    QCOMPARE(entryMatchesFile(joined, "log/data.bin", file), QString());
}

void TestDeflate::pieceStreams_data()
{
    QTest::addColumn<QByteArray>("content");
    const qint64 piece = qint64(deflateChunkSize);
    const QByteArray aligned = dataEndingOnByteBoundary(piece);
    QVERIFY(!aligned.isEmpty());
    QTest::newRow("a piece whose last block ends on a byte boundary") << aligned + sampleBytes(1000, 9);
    QTest::newRow("incompressible pieces, stored by libdeflate") << noiseBytes(piece * 5 / 2, 10);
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
    for (int i = 0; i < 6; ++i)    // files of many pieces among them
        data.writeFile(QString("log/big%1.log").arg(i), sampleBytes(i * piece * 3 / 2 + i, quint32(i + 1000)));
    data.writeFile("log/zero.bin", QByteArray(int(5 * piece), '\0'));
    const QString zip = data.path() + "/log.zip";

    QByteArray first;
    for (const QByteArray threads : {"1", "2", "7", "16"}) {
        qputenv("BREVAK_THREADS", threads);
        QVERIFY(Brevak().ZipDir(folder, zip, "", "", ""));
        const QByteArray digest = QCryptographicHash::hash(readBytes(zip), QCryptographicHash::Sha256);
        if (first.isEmpty()) {
            QCOMPARE(ExternalCheck::zipMatchesFolder(zip, folder), QString());
            first = digest;
        }
        QVERIFY2(digest == first, threads.constData());
    }
}

void TestDeflate::foldersPackedTogether_data()
{
    QTest::addColumn<QByteArray>("threads");
    QTest::addColumn<QString>("fault");  // of the second folder
    for (const QByteArray threads : {"1", "3", "16"})
        QTest::addRow("%s threads", threads.constData()) << threads << QString();
    QTest::newRow("a folder missing") << QByteArray("3") << "missing";
    QTest::newRow("a folder at a target") << QByteArray("3") << "target folder";
}

// Three folders whose pieces share the workers: the next folder's are in
// the works while the last ones of the folder before are still being
// deflated. Each archive is the one ZipDir writes, byte for byte, with
// ZipDir's result, a failing folder costing the others nothing; and the
// same object joins them.
void TestDeflate::foldersPackedTogether()
{
    QFETCH(QByteArray, threads);
    QFETCH(QString, fault);
    qputenv("BREVAK_THREADS", threads);
    TestDataDir data;
    const qint64 piece = qint64(deflateChunkSize);
    const QStringList names{"log", "database", "dump"};
    for (int f = 0; f < names.size(); ++f) {
        data.makeDir(names[f]);
        for (int i = 0; i < 40; ++i)
            data.writeFile(QString("%1/small/%2.log").arg(names[f]).arg(i), sampleBytes(i * 211, quint32(f * 100 + i)));
        data.writeFile(names[f] + "/big.bin", sampleBytes(piece * (f + 2) + 77, quint32(f + 1)));
        data.writeFile(names[f] + "/empty", QByteArray());
    }
    if (fault == "missing")
        QVERIFY(QDir(data.path() + "/database").removeRecursively());
    else if (fault == "target folder")
        data.makeDir("database.zip");
    QList<FolderZip> folders;
    for (const QString& name : names)
        folders << FolderZip{data.path() + "/" + name, data.path() + "/" + name + ".zip"};

    // What ZipDir writes of each, one at a time.
    QList<bool> expected;
    QList<QByteArray> alone;
    for (const FolderZip& f : folders) {
        expected << Brevak().ZipDir(f.folder, f.zipFile, "", "", "");
        alone << (QFileInfo(f.zipFile).isFile() ? readBytes(f.zipFile) : QByteArray());
        if (QFileInfo(f.zipFile).isFile())
            QVERIFY(QFile::remove(f.zipFile));
    }

    Brevak brevak;
    QCOMPARE(zipFolders(&brevak, folders), expected);
    QStringList joined;
    for (int f = 0; f < folders.size(); ++f) {
        if (!expected[f]) {
            QCOMPARE(QFileInfo(folders[f].zipFile).isFile(), false);
            continue;
        }
        QVERIFY2(readBytes(folders[f].zipFile) == alone[f], qPrintable(names[f]));
        joined << folders[f].zipFile;
    }
    QCOMPARE(ExternalCheck::zipMatchesFolder(folders[0].zipFile, folders[0].folder), QString());
    const QString target = data.path() + "/log_upload.zip";
    QVERIFY(brevak.ZipFiles(joined, QStringList(), target, data.path(), "", "", ""));
    QStringList inner;
    for (const QString& zip : joined)
        inner << QFileInfo(zip).fileName();
    QCOMPARE(ExternalCheck::uploadArchiveMatches(target, data.path(), inner), QString());
}

QTEST_GUILESS_MAIN(TestDeflate)
#include "tst_deflate.moc"
