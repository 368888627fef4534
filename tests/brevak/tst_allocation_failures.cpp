// ZipDirArchives when memory runs out at any one allocation, on the calling
// thread or on a deflate worker: this test program replaces the global
// allocation functions, which the shared library then uses too, and makes
// the k-th allocation of a call throw. Every such call ends: it fails
// cleanly (nothing at the target, no temporary file, no descriptor or
// allocation left behind) or, where the allocation could be done without,
// writes the whole archive.
#include "brevak/brevak.h"
#include "brevak/deflatejob.h"
#include "brevaktestsupport.h"
#include "common/testdatadir.h"

#include <QDir>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};  // counted only while `armed`
std::atomic<long> live{0};         // allocations minus deallocations, always counted
std::atomic<long> failAt{0};       // 0: never fail
std::atomic<bool> armed{false};

void* allocate(std::size_t size)
{
    if (armed && ++allocations == failAt)
        throw std::bad_alloc();
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    ++live;
    return p;
}

void release(void* p) noexcept
{
    if (p) {
        --live;
        std::free(p);
    }
}
}

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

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
        allocations = 0;
        failAt = 0;
        armed = true;
        const bool packed = brevak.ZipDirArchives(folders_, data_.path() + "/counted.zip", "");
        armed = false;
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
    const long liveBefore = live;
    allocations = 0;
    failAt = failing;
    armed = true;
    bool packed = false;
    bool threw = false;
    try {
        packed = brevak.ZipDirArchives(folders_, target_, "");
    } catch (...) {
        threw = true;
    }
    armed = false;
    failAt = 0;
    QVERIFY(!threw);
    QCOMPARE(live.load(), liveBefore);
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
