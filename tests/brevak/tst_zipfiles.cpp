// ZipFiles: the join of intermediate archives, entry names, what is stored
// and what deflated, and that a failed call leaves the target as it was.
#include "brevak/brevak.h"
#include "brevaktestsupport.h"
#include "common/externalcheck.h"
#include "common/testdatadir.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QDateTime>
#include <QFileInfo>
#include <QTest>

#include <memory>

class TestZipFiles : public QObject
{
    Q_OBJECT

private slots:
    void joinStoresArchives();
    void joinOfArchivesItWrote_data();
    void joinOfArchivesItWrote();
    void entryNames_data();
    void entryNames();
    void failureKeepsTarget_data();
    void failureKeepsTarget();
    void writeErrorKeepsTarget();
    void largeArchives();
    void entryCounts_data();
    void entryCounts();
};

namespace {

// A data directory with log, database and dump folders packed by ZipDir
// (through `brevak`, when given), each archive beside its folder.
QStringList packFolders(const TestDataDir& data, Brevak* brevak = nullptr)
{
    data.writeFile("log/app.log", sampleBytes(300000, 1));
    data.writeFile("log/old/日志.log", sampleBytes(2000, 2));
    data.writeFile("log/empty.log", QByteArray());
    data.writeFile("database/main.db", sampleBytes(100000, 3));
    data.writeFile("dump/crash.dmp", sampleBytes(70000, 4));
    QStringList zips;
    for (const QString name : {"log", "database", "dump"}) {
        const QString zip = data.path() + "/" + name + ".zip";
        if (!(brevak ? brevak->ZipDir(data.path() + "/" + name, zip, "", "", "")
                     : Brevak().ZipDir(data.path() + "/" + name, zip, "", "", "")))
            return {};
        zips << zip;
    }
    return zips;
}

}

void TestZipFiles::joinStoresArchives()
{
    TestDataDir data;
    const QStringList zips = packFolders(data);
    QCOMPARE(zips.size(), 3);
    const QString target = data.path() + "/log_upload.zip";

    QVERIFY(Brevak().ZipFiles(zips, QStringList(), target, data.path(), "", "", ""));
    QCOMPARE(ExternalCheck::uploadArchiveMatches(target, data.path(),
                                                 {"log.zip", "database.zip", "dump.zip"}),
             QString());
    for (const QJsonValue& v : zipInfo(target)["entries"].toArray())
        QCOMPARE(v.toObject()["method"].toInt(), 0);  // stored: already compressed

    // A second join over the first archive replaces it.
    QVERIFY(Brevak().ZipFiles(zips.mid(0, 2), QStringList(), target, data.path(), "", "", ""));
    QCOMPARE(ExternalCheck::uploadArchiveMatches(target, data.path(), {"log.zip", "database.zip"}),
             QString());
}

void TestZipFiles::joinOfArchivesItWrote_data()
{
    QTest::addColumn<QString>("since");  // what became of log.zip between its packing and the join
    QTest::newRow("as written") << "nothing";
    QTest::newRow("a byte rewritten in place, its time kept") << "rewritten";
    QTest::newRow("replaced by another file") << "replaced";
}

// One object packs the folders and joins their archives: each is read as
// it stands at the join, whatever the object wrote there before, so that
// its entry holds what the file holds now under the CRC of that (a file
// system of coarse times can't tell a rewrite by them).
void TestZipFiles::joinOfArchivesItWrote()
{
    QFETCH(QString, since);
    TestDataDir data;
    Brevak brevak;
    const QStringList zips = packFolders(data, &brevak);
    QCOMPARE(zips.size(), 3);
    if (since == "rewritten") {
        const qint64 modified = QFileInfo(zips[0]).lastModified().toSecsSinceEpoch();
        QFile log(zips[0]);
        QVERIFY(log.open(QIODevice::ReadWrite));
        QVERIFY(log.seek(log.size() / 2));
        const char byte = log.peek(1).at(0);
        QCOMPARE(log.write(QByteArray(1, char(~byte))), qint64(1));
        log.close();
        QVERIFY(setModified(zips[0], modified));
    } else if (since == "replaced") {
        QVERIFY(QFile::remove(zips[0]));
        QVERIFY(QFile::copy(zips[1], zips[0]));
    }
    const QString target = data.path() + "/log_upload.zip";

    QVERIFY(brevak.ZipFiles(zips, QStringList(), target, data.path(), "", "", ""));
    QVERIFY(!zipInfo(target).isEmpty());  // every reader checks each entry's CRC
    for (const QString& zip : zips)
        QCOMPARE(entryMatchesFile(target, QFileInfo(zip).fileName(), zip), QString());
    if (since == "nothing")
        QCOMPARE(ExternalCheck::uploadArchiveMatches(target, data.path(), {"log.zip", "database.zip", "dump.zip"}),
                 QString());
}

void TestZipFiles::entryNames_data()
{
    QTest::addColumn<QStringList>("files");  // relative to the data directory
    QTest::addColumn<QString>("baseDir");    // likewise; "-" for an empty one
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("names");

    const QStringList files{"a.txt", "sub/b.txt", "sub/deep/报告.txt", "empty"};
    QTest::newRow("below the base") << files << "" << QStringList()
                                    << QStringList{"a.txt", "sub/b.txt", "sub/deep/报告.txt", "empty"};
    QTest::newRow("base is a subfolder") << files << "sub" << QStringList()
                                         << QStringList{"a.txt", "b.txt", "deep/报告.txt", "empty"};
    QTest::newRow("no base") << files << "-" << QStringList()
                             << QStringList{"a.txt", "b.txt", "报告.txt", "empty"};
    QTest::newRow("names given") << files << "" << QStringList{"1", "x/2", "x/3", "4"}
                                 << QStringList{"1", "x/2", "x/3", "4"};
}

void TestZipFiles::entryNames()
{
    QFETCH(QStringList, files);
    QFETCH(QString, baseDir);
    QFETCH(QStringList, given);
    QFETCH(QStringList, names);
    TestDataDir data;
    QStringList paths;
    quint32 seed = 0;
    for (const QString& f : files)
        paths << data.writeFile(f, f == "empty" ? QByteArray() : sampleBytes(10000, ++seed));
    const QString base = baseDir == "-" ? QString() : (data.path() + "/" + baseDir);
    const QString target = data.path() + "/out.zip";

    QVERIFY(Brevak().ZipFiles(paths, given, target, base, "", "", ""));
    QCOMPARE(ExternalCheck::entryNames(target), names);
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(entryMatchesFile(target, names[i], paths[i]), QString());
    for (const QJsonValue& v : zipInfo(target)["entries"].toArray())
        QCOMPARE(v.toObject()["method"].toInt(), 8);  // deflated: plain data
}

void TestZipFiles::failureKeepsTarget_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("listed file missing") << "missing";
    QTest::newRow("listed file unreadable") << "unreadable";
    QTest::newRow("a folder listed") << "folder";
    QTest::newRow("a folder at the target") << "target folder";
    QTest::newRow("names list of another length") << "names";
    QTest::newRow("two entries of one name") << "duplicate";
    QTest::newRow("unsafe entry name") << "unsafe";
    QTest::newRow("reserved text not empty") << "reserved";
}

void TestZipFiles::failureKeepsTarget()
{
    QFETCH(QString, fault);
    TestDataDir data;
    QStringList files = packFolders(data);
    QCOMPARE(files.size(), 3);
    QString target = data.path() + "/log_upload.zip";
    QVERIFY(Brevak().ZipFiles(files, QStringList(), target, data.path(), "", "", ""));
    const QByteArray earlier = readBytes(target);
    QStringList names;
    QString reserved;
    if (fault == "missing")
        files.insert(1, data.path() + "/nowhere.zip");
    else if (fault == "folder")
        files << data.path() + "/log";
    else if (fault == "target folder")
        target = data.makeDir("upload.zip");
    else if (fault == "names")
        names << "one" << "two";
    else if (fault == "duplicate")
        files << files[0];
    else if (fault == "unsafe")
        names << "log.zip" << "../database.zip" << "dump.zip";
    else if (fault == "reserved")
        reserved = "x";
    const QStringList before = namesIn(data.path());

    bool result;
    {
        std::unique_ptr<Unreadable> unreadable;
        if (fault == "unreadable") {
            unreadable.reset(new Unreadable(files[2]));
            QVERIFY(unreadable->isValid());
        }
        result = Brevak().ZipFiles(files, names, target, data.path(), "", reserved, "");
    }
    QVERIFY(!result);
    QCOMPARE(namesIn(data.path()), before);  // no temporary file left
    QCOMPARE(readBytes(data.path() + "/log_upload.zip"), earlier);
}

void TestZipFiles::writeErrorKeepsTarget()
{
#ifdef Q_OS_WIN
    QSKIP("Windows limits no file's size: brevak_windows_faults fills a volume instead");
#else
    TestDataDir data;
    const QStringList small = packFolders(data);
    const QString target = data.path() + "/log_upload.zip";
    QVERIFY(Brevak().ZipFiles(small, QStringList(), target, data.path(), "", "", ""));
    const QByteArray earlier = readBytes(target);
    const QString big = data.writeFile("big.log", sampleBytes(4 << 20, 8));
    const QStringList before = namesIn(data.path());

    bool result;
    {
        FileSizeLimit limit(earlier.size() + (1 << 20));
        QVERIFY(limit.isValid());
        result = Brevak().ZipFiles(small + QStringList{big}, QStringList(), target, data.path(),
                                   "", "", "");
    }
    QVERIFY(!result);
    QCOMPARE(namesIn(data.path()), before);
    QCOMPARE(readBytes(target), earlier);
#endif
}

// Archives several times the size at which writing flushes them to disk on
// the side: whole when read back, and no file left open, both when the call
// succeeds and (where a file's size can be limited) when a write fails once
// that flushing has begun.
void TestZipFiles::largeArchives()
{
    TestDataDir data;
    QByteArray noise(24 << 20, Qt::Uninitialized);  // incompressible: the archives are as large
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    const QString folder = data.makeDir("log");
    data.writeFile("log/noise.bin", noise);
    const QString zip = data.path() + "/log.zip";
    const QString target = data.path() + "/log_upload.zip";
    const int open = openFiles();

    QVERIFY(Brevak().ZipDir(folder, zip, "", "", ""));
    QVERIFY(Brevak().ZipFiles({zip}, QStringList(), target, data.path(), "", "", ""));
    QCOMPARE(openFiles(), open);
    QCOMPARE(ExternalCheck::zipMatchesFolder(zip, folder), QString());
    QCOMPARE(ExternalCheck::uploadArchiveMatches(target, data.path(), {"log.zip"}), QString());
#ifndef Q_OS_WIN

    data.writeFile("log/more.bin", noise.left(4 << 20));
    QVERIFY(Brevak().ZipDir(folder, zip, "", "", ""));
    const QByteArray earlier = readBytes(target);
    const QStringList before = namesIn(data.path());
    bool result;
    {
        FileSizeLimit limit(earlier.size() + (2 << 20));
        QVERIFY(limit.isValid());
        result = Brevak().ZipFiles({zip}, QStringList(), target, data.path(), "", "", "");
    }
    QVERIFY(!result);
    QCOMPARE(openFiles(), open);
    QCOMPARE(namesIn(data.path()), before);
    QCOMPARE(readBytes(target), earlier);
#endif
}

void TestZipFiles::entryCounts_data()
{
    QTest::addColumn<int>("count");
    // Wine opens a file in about 0.2 ms, 30 times what Linux takes: there
    // the ZIP64 row alone.
#ifndef Q_OS_WIN
    QTest::newRow("65,535: the most the end record holds") << 65535;
#endif
    QTest::newRow("65,536: one more, ZIP64 end record") << 65536;
#ifndef Q_OS_WIN
    QTest::newRow("70,000") << 70000;
#endif
}

// Past 65,535 entries the end record can't count them: readers need the
// ZIP64 end record (Python's zipfile lists them without it). One small file
// under as many names makes the entries cheap; the folder tests pack
// 100,000 files.
void TestZipFiles::entryCounts()
{
    QFETCH(int, count);
    TestDataDir data;
    const QString file = data.writeFile("app.log", "one line\n");
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QString("log/%1/%2.log").arg(i / 1000, 2, 10, QChar('0')).arg(i, 5, 10, QChar('0'));
    const QString zip = data.path() + "/log.zip";

    QStringList files;
    for (int i = 0; i < count; ++i)
        files << file;
    QVERIFY(Brevak().ZipFiles(files, names, zip, "", "", "", ""));
    QCOMPARE(ExternalCheck::entryNames(zip), names);
    QCOMPARE(entryMatchesFile(zip, names.last(), file), QString());
}

QTEST_GUILESS_MAIN(TestZipFiles)
#include "tst_zipfiles.moc"
