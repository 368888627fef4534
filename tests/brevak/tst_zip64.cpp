// Entries and offsets past 4 GiB, which need the ZIP64 fields. It writes
// 4 GiB archives, so it carries the label "large" (ctest -LE large leaves
// it out).
#include "brevak/brevak.h"
#include "brevaktestsupport.h"
#include "common/testdatadir.h"

#include <QFile>
#include <QJsonArray>
#include <QTest>

class TestZip64 : public QObject
{
    Q_OBJECT

private slots:
    void deflatedEntryNear4GiB_data();
    void deflatedEntryNear4GiB();
    void storedEntryAndOffsetOver4GiB();
    void folderArchiveOver4GiB();
};

namespace {

const qint64 fourGiB = qint64(1) << 32;

const qint64 over4GiB = fourGiB + (3 << 20) + 7;

}

void TestZip64::deflatedEntryNear4GiB_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("over 4 GiB") << over4GiB;
    // Sizes that still fit 32 bits, in an entry that has ZIP64 fields all the same.
    QTest::newRow("just under 4 GiB") << qint64(0xF8000000);
}

void TestZip64::deflatedEntryNear4GiB()
{
    QFETCH(qint64, size);
    TestDataDir data;
    const QString folder = data.makeDir("dump");
    const QString big = makeSparseFile(folder + "/big.dmp", "MDMP", size);
    QVERIFY(!big.isEmpty());
    data.writeFile("dump/small.txt", "after the big one");
    const QString zip = data.path() + "/dump.zip";

    QVERIFY(Brevak().ZipDir(folder, zip, "", "", ""));
    QCOMPARE(entryMatchesFile(zip, "dump/big.dmp", big), QString());
    QCOMPARE(entryMatchesFile(zip, "dump/small.txt", folder + "/small.txt"), QString());
    const QJsonArray entries = zipInfo(zip)["entries"].toArray();
    QCOMPARE(entries[0].toObject()["size"].toDouble(), double(QFileInfo(big).size()));
    QCOMPARE(entries[0].toObject()["method"].toInt(), 8);
}

void TestZip64::storedEntryAndOffsetOver4GiB()
{
    TestDataDir data;
    // Looks like a zip, so it is stored, and the next entry starts past 4 GiB.
    const QString big = makeSparseFile(data.path() + "/big.zip", "PK\x03\x04", over4GiB);
    QVERIFY(!big.isEmpty());
    const QString small = data.writeFile("small.txt", "after the big one");
    const QString zip = data.path() + "/joined.zip";

    QVERIFY(Brevak().ZipFiles({big, small}, {}, zip, data.path(), "", "", ""));
    QVERIFY(QFileInfo(zip).size() > fourGiB);
    QCOMPARE(entryMatchesFile(zip, "small.txt", small), QString());
    QCOMPARE(entryMatchesFile(zip, "big.zip", big), QString());
    QCOMPARE(zipInfo(zip)["entries"].toArray()[0].toObject()["method"].toInt(), 0);
}

// A folder's archive past 4 GiB as an entry of the outer one: its size,
// known only once it is written, goes into the ZIP64 fields that its local
// header kept room for, and the entry after it starts past 4 GiB.
void TestZip64::folderArchiveOver4GiB()
{
    TestDataDir data;
    QVERIFY(!makeSparseFile(data.makeDir("dump") + "/big.zip", "PK\x03\x04", over4GiB).isEmpty());
    data.writeFile("log/app.log", "after the big one");
    QList<BrevakFolder> folders;
    for (const QString name : {"dump", "log"}) {
        BrevakFolder folder;
        folder.folder = data.path() + "/" + name;
        folder.entryName = name + ".zip";
        folders << folder;
    }
    const QString zip = data.path() + "/log_upload.zip";
    QVERIFY(Brevak().ZipDirArchives(folders, zip, ""));
    const QString log = data.path() + "/log.zip";
    QVERIFY(Brevak().ZipDir(data.path() + "/log", log, "", "", ""));

    // Every strict reader checks the entries' CRCs, 4 GiB of them.
    const QJsonArray entries = zipInfo(zip)["entries"].toArray();
    QCOMPARE(entries.size(), 2);
    QVERIFY(entries[0].toObject()["size"].toDouble() > double(over4GiB));
    QCOMPARE(entryMatchesFile(zip, "log.zip", log), QString());
}

QTEST_GUILESS_MAIN(TestZip64)
#include "tst_zip64.moc"
