// CreateInstance when memory runs out: this test program replaces the global
// allocation functions, which the shared library then uses too, and makes
// the k-th allocation inside CreateInstance throw.
#include <logupload/logupload.h>

#include <QtTest>

#include <cstdlib>
#include <new>

namespace {
long allocations = 0;   // counted only while `armed`
long live = 0;          // allocations minus deallocations, always counted
long failAt = 0;        // 0: never fail
bool armed = false;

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

class CreateInstanceOomTest : public QObject
{
    Q_OBJECT
private slots:
    void failedAllocationGivesNullAndLeaksNothing_data();
    void failedAllocationGivesNullAndLeaksNothing();
};

// One row for each allocation that a successful call makes.
void CreateInstanceOomTest::failedAllocationGivesNullAndLeaksNothing_data()
{
    QTest::addColumn<long>("failing");
    allocations = 0;
    failAt = 0;
    armed = true;
    LogUpload* uploader = LogUpload::CreateInstance();
    armed = false;
    QVERIFY(uploader);
    delete uploader;
    QVERIFY(allocations >= 1);
    for (long k = 1; k <= allocations; ++k)
        QTest::addRow("allocation %ld", k) << k;
}

void CreateInstanceOomTest::failedAllocationGivesNullAndLeaksNothing()
{
    QFETCH(long, failing);
    const long liveBefore = live;
    allocations = 0;
    failAt = failing;
    armed = true;
    LogUpload* result = nullptr;
    bool threw = false;
    try {
        result = LogUpload::CreateInstance();
    } catch (...) {
        threw = true;
    }
    armed = false;
    failAt = 0;
    const long liveAfter = live;
    QVERIFY(!threw);
    QCOMPARE(result, nullptr);
    QCOMPARE(liveAfter, liveBefore);
}

QTEST_GUILESS_MAIN(CreateInstanceOomTest)
#include "tst_create_instance_oom.moc"
