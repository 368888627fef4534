// ZipDirArchives when memory runs out at any one allocation, on the calling
// thread or on a deflate worker: the k-th allocation of a call throws
// (common/failingallocations.h). Every such call ends: it fails
// cleanly (nothing at the target, no temporary file, no descriptor or
// allocation left behind) or, where the allocation could be done without,
// writes the whole archive.
#include "brevak/brevak.h"
#include "brevak/deflatejob.h"
#include "brevaktestsupport.h"
#include "common/failingallocations.h"
#include "common/testdatadir.h"

#include <QDir>
#include <QTest>


class TestAllocationFailures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void failedAllocationFailsCleanly_data();
    void failedAllocationFailsCleanly();

private:
    TestDataDir data_;
    QList<BrevakFolder> folders_;
    QString target_;
    QByteArray earlier_;
};

// Small files, a file of several pieces, an empty folder and a stored
// archive: every kind of entry, in every folder.
void TestAllocationFailures::initTestCase()
{
    for (const QString name : {"log", "database", "dump"}) {
        for (int i = 0; i < 5; ++i)
            data_.writeFile(QString("%1/small/%2.log").arg(name).arg(i), sampleBytes(i * 300, quint32(i)));
        data_.writeFile(name + "/big.bin", sampleBytes(qint64(deflateChunkSize) * 2 + 5, 9));
        data_.writeFile(name + "/stored.zip", "PK\x03\x04 not deflated again");
        data_.makeDir(name + "/empty");
        BrevakFolder folder;
        folder.folder = data_.path() + "/" + name;
        folder.entryName = name + ".zip";
        folders_ << folder;
    }
    target_ = data_.path() + "/log_upload.zip";
    earlier_ = "an earlier archive";
    data_.writeFile("log_upload.zip", earlier_);
}

void TestAllocationFailures::cleanupTestCase()
{
    qunsetenv("BREVAK_THREADS");
}

// One row for each allocation that a call makes, on one worker and on
// three (whose allocations interleave: the k-th is then one of several).
void TestAllocationFailures::failedAllocationFailsCleanly_data()
{
    QTest::addColumn<QByteArray>("threads");
    QTest::addColumn<long>("failing");
    for (const QByteArray threads : {"1", "3"}) {
        qputenv("BREVAK_THREADS", threads);
        Brevak brevak;
        FailingAllocations::arm(0);
        const bool packed = brevak.ZipDirArchives(folders_, data_.path() + "/counted.zip", "");
        const long allocations = FailingAllocations::disarm();
        QVERIFY(packed);
        QVERIFY(QFile::remove(data_.path() + "/counted.zip"));
        for (long k = 1; k <= allocations; ++k)
            QTest::addRow("%s threads, allocation %ld", threads.constData(), k) << threads << k;
    }
}

void TestAllocationFailures::failedAllocationFailsCleanly()
{
    QFETCH(QByteArray, threads);
    QFETCH(long, failing);
    qputenv("BREVAK_THREADS", threads);
    const QStringList before = namesIn(data_.path());
    const int open = openFiles();
    // Made first: a constructor that runs out of memory throws, as any does.
    Brevak brevak;
    const long liveBefore = FailingAllocations::live();
    FailingAllocations::arm(failing);
    bool packed = false;
    bool threw = false;
    try {
        packed = brevak.ZipDirArchives(folders_, target_, "");
    } catch (...) {
        threw = true;
    }
    FailingAllocations::disarm();
    QVERIFY(!threw);
    QCOMPARE(FailingAllocations::live(), liveBefore);
    QCOMPARE(openFiles(), open);
    QCOMPARE(namesIn(data_.path()), before);
    if (packed) {
        QVERIFY(!zipInfo(target_).isEmpty());
        data_.writeFile("log_upload.zip", earlier_);
    } else {
        QCOMPARE(readBytes(target_), earlier_);
    }
}

QTEST_GUILESS_MAIN(TestAllocationFailures)
#include "tst_allocation_failures.moc"
