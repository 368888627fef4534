// CreateInstance when memory runs out: the k-th allocation inside it throws
// (common/failingallocations.h).
#include <logupload/logupload.h>

#include "common/failingallocations.h"

#include <QtTest>

#include <cstdlib>
#include <new>

// Each row runs CreateInstance() afresh with a different allocation failing, so the rows together
// cover each point where it can run out of memory.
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
    // Armed with 0, nothing fails, yet disarm() still returns the number of allocations made. That
    // count gives the rows, k = 1 up to it.
    FailingAllocations::arm(0);
    LogUpload* uploader = LogUpload::CreateInstance();
    const long allocations = FailingAllocations::disarm();
    QVERIFY(uploader);
    delete uploader;
    QVERIFY(allocations >= 1);
    for (long k = 1; k <= allocations; ++k)
        QTest::addRow("allocation %ld", k) << k;
}

void CreateInstanceOomTest::failedAllocationGivesNullAndLeaksNothing()
{
    QFETCH(long, failing);
    // Read before arming and again after disarming, so whatever the failed call allocated and kept
    // shows up as a difference.
    const long liveBefore = FailingAllocations::live();
    FailingAllocations::arm(failing);
    LogUpload* result = nullptr;
    bool threw = false;
    try {
        result = LogUpload::CreateInstance();
    } catch (...) {
        // Caught here so that disarm() still runs.
        threw = true;
    }
    FailingAllocations::disarm();
    const long liveAfter = FailingAllocations::live();
    QVERIFY(!threw);
    QCOMPARE(result, nullptr);
    QCOMPARE(liveAfter, liveBefore);
}

QTEST_GUILESS_MAIN(CreateInstanceOomTest)
#include "tst_create_instance_oom.moc"
