// Entries at the 4 GiB boundaries, made from sparse files: sizes on either
// side of where the ZIP64 fields begin, stored and deflated, entries that
// start past 4 GiB, and a file that shrinks from past 4 GiB while it is
// packed. The strict readers check each entry's data against its CRC
// (common/zipcheck.py), and that CRC and the size are compared with the
// file's own. About 95 s on 2 cores (130 s with the archives on disk), most
// of it the deflater's and the readers' passes over GiBs of zeros: a test
// executable of its own, beside brevak_zip64.
#include "brevak/brevak.h"
#include "brevaktestsupport.h"
#include "common/externalcheck.h"
#include "common/openwatch.h"
#include "common/testdatadir.h"

#include <QFile>
#include <QJsonArray>
#include <QStorageInfo>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class TestLargeEntries : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sizesAround4GiB_data();
    void sizesAround4GiB();
    void shrinksPast4GiBWhilePacked();
};

namespace {

const qint64 fourGiB = qint64(1) << 32;
// ZipDir stores a file that starts like this, and deflates one that does not.
const QByteArray gzipHead("\x1f\x8b\x08\x00", 4);
const QByteArray dumpHead("MDMP");

const QFile::Permissions mode0755 = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                    | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                    | QFile::ExeOther;

// How Info-ZIP lists the entry: its mode and the system it was made on.
QString infoZipListing(const QString& zip, const QString& name)
{
    QString out;
    return ExternalCheck::run("zipinfo", {zip, name}, &out) == 0 ? out.trimmed() : QString();
}

}

// Stored entries make archives of GiBs of real bytes. In memory, where
// there is room for one, they cost no writes to disk, which on a slow one
// would take longer than everything else here.
void TestLargeEntries::initTestCase()
{
    const QStorageInfo memory(QStringLiteral("/dev/shm"));
    if (memory.isValid() && !memory.isReadOnly() && memory.bytesAvailable() > 6 * (qint64(1) << 30))
        qputenv("TMPDIR", "/dev/shm");
}

void TestLargeEntries::sizesAround4GiB_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("zip64");  // the sizes are kept in ZIP64 fields
    QTest::newRow("0xEFFFFFFF stored: the last without ZIP64") << qint64(0xEFFFFFFF) << true << false;
    QTest::newRow("0xF0000000 stored: the first with ZIP64 room") << qint64(0xF0000000) << true << true;
    QTest::newRow("0xFFFFFFFE stored") << qint64(0xFFFFFFFE) << true << true;
    QTest::newRow("0xFFFFFFFF stored") << qint64(0xFFFFFFFF) << true << true;
    QTest::newRow("4 GiB + 1 stored") << fourGiB + 1 << true << true;
    QTest::newRow("4 GiB + 1 deflated") << fourGiB + 1 << false << true;
}

// A big file of mode 0755, then a small one, which starts past 4 GiB once a
// stored entry before it has filled that much.
void TestLargeEntries::sizesAround4GiB()
{
    QFETCH(qint64, size);
    QFETCH(bool, stored);
    QFETCH(bool, zip64);
    TestDataDir data;
    const QString folder = data.makeDir("dump");
    const QString big = makeSparseFile(folder + "/big.dmp", stored ? gzipHead : dumpHead, size);
    QVERIFY(!big.isEmpty());
    QVERIFY(QFile::setPermissions(big, mode0755));
    const QString small = data.writeFile("dump/small.txt", "after the big one\n");
    const QString zip = data.path() + "/dump.zip";

    QVERIFY(Brevak().ZipDir(folder, zip, "", "", ""));
    QCOMPARE(entryHasCrcOf(zip, "dump/big.dmp", big), QString());
    QCOMPARE(entryMatchesFile(zip, "dump/small.txt", small), QString());
    const QJsonArray entries = zipInfo(zip)["entries"].toArray();
    QCOMPARE(entries.size(), 2);
    const QJsonObject e = entries[0].toObject();
    QCOMPARE(e["method"].toInt(), stored ? 0 : 8);
    QCOMPARE(e["zip64"].toBool(), zip64);
    QCOMPARE(e["version_needed"].toInt(), zip64 ? 45 : 20);
    QCOMPARE(e["system"].toInt(), 3);  // made by Unix, so readers take the mode
    QCOMPARE(e["mode"].toInt(), int(S_IFREG | 0755));
    QCOMPARE(entries[1].toObject()["mode"].toInt(), int(S_IFREG | 0644));
    const QString listed = infoZipListing(zip, "dump/big.dmp");
    QVERIFY2(listed.startsWith("-rwxr-xr-x") && listed.contains(" unx "), qPrintable(listed));
}

// The size is taken when the file is opened: past 4 GiB, so the entry
// reserves its ZIP64 fields, and what is read is far less.
void TestLargeEntries::shrinksPast4GiBWhilePacked()
{
    TestDataDir data;
    const QString folder = data.makeDir("dump");
    const QString big = folder + "/big.dmp";
    const QString original = makeSparseFile(data.path() + "/original.dmp", dumpHead, fourGiB + 1);
    QVERIFY(!original.isEmpty());
    const QString zip = data.path() + "/dump.zip";
    QJsonObject entry;
    // Should the cut come before the packer took the size, nothing was
    // reserved: try again.
    for (int attempt = 0; attempt < 3 && !entry["zip64"].toBool(); ++attempt) {
        QCOMPARE(makeSparseFile(big, dumpHead, fourGiB + 1), big);
        bool packed;
        {
            OpenWatch cut(QFile::encodeName(big).toStdString(), [&big] {
                return ::truncate(QFile::encodeName(big).constData(), 3 << 20) == 0;
            });
            packed = Brevak().ZipDir(folder, zip, "", "", "");
            QVERIFY(cut.acted());
        }
        QVERIFY(packed);
        entry = zipInfo(zip)["entries"].toArray()[0].toObject();
    }
    QVERIFY2(entry["zip64"].toBool(), "the file shrank before the packer took its size, every time");
    QVERIFY(entry["size"].toDouble() < double(fourGiB));
    QCOMPARE(entry["version_needed"].toInt(), 45);
    QCOMPARE(entryMatchesFile(zip, "dump/big.dmp", original, true), QString());
}

QTEST_GUILESS_MAIN(TestLargeEntries)
#include "tst_large_entries.moc"
