// Packing in a process that may start few threads or map little more
// memory than it holds: limited_packer sets the limit just before ZipLogs,
// and asks for more deflate workers than this machine has cores, so that
// the limit binds on any machine. A call that can't have what it needs
// fails as any failed packing does; it never takes the process down.
#include "packingfaults.h"

#include "common/testdatadir.h"

#include <QtTest>

using namespace PackingFaults;

namespace {

const QStringList allFolders{"log.zip", "database.zip", "dump.zip"};

}

class LimitFaultsTest : public QObject
{
    Q_OBJECT
private slots:
    void fewThreads_data();
    void fewThreads();
    void littleMemory_data();
    void littleMemory();

private:
    static QByteArray fillDataDir(const TestDataDir& data);
};

// A first packing, whose archive a later failure must leave as it is; then
// folders that take several pieces to deflate and more than the size at
// which the archive is flushed along the way.
QByteArray LimitFaultsTest::fillDataDir(const TestDataDir& data)
{
    data.writeFile("log/app.log", "first packing\n");
    data.writeFile("database/app.db", "first database\n");
    if (!zipLogsHere().result)
        return QByteArray();
    writeRandom(data.path() + "/log/big.bin", 6 << 20, 1);
    data.writeFile("log/sub/small.log", "small\n");
    writeRandom(data.path() + "/database/app.db", 3 << 20, 2);
    writeRandom(data.path() + "/dump/crash.dmp", 1 << 20, 3);
    return readAll(data.path() + "/log_upload.zip");
}

void LimitFaultsTest::fewThreads_data()
{
    QTest::addColumn<QString>("allowed");
    // The deflate workers, the thread that copies each folder archive into
    // the upload archive and the one that flushes it along the way all want
    // one; the calling thread does what none can do.
    QTest::newRow("no thread may start") << "0";
    QTest::newRow("two threads may start, eight are wanted") << "2";
}

void LimitFaultsTest::fewThreads()
{
    QFETCH(QString, allowed);
    TestDataDir data;
    QVERIFY(data.isValid());
    QVERIFY(!fillDataDir(data).isEmpty());

    const Outcome outcome = zipLogsInChild(data.path(), {"--workers", "8", "--threads-allowed", allowed});
    if (outcome.kind == Outcome::Unavailable)
        QSKIP(qPrintable("the thread limit can't be set here: " + outcome.output.trimmed()));
    const QString problem = settledProblem(outcome, data.path(), allFolders, QByteArray());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(outcome.result);
}

void LimitFaultsTest::littleMemory_data()
{
    QTest::addColumn<qint64>("headroom");  // what the address space may grow by
    QTest::addColumn<bool>("mayJoin");
    // Not even the first buffer of an archive fits.
    QTest::newRow("nothing more") << qint64(0) << false;
    // Room for some of it: the stacks of the workers that start, their
    // deflate state and the pieces in the works take what there is, and the
    // call ends wherever the room runs out, or, with few workers, succeeds.
    QTest::newRow("4 MiB more") << qint64(4 << 20) << true;
    QTest::newRow("16 MiB more") << qint64(16 << 20) << true;
    QTest::newRow("64 MiB more") << qint64(64 << 20) << true;
    QTest::newRow("256 MiB more") << qint64(256 << 20) << true;
}

void LimitFaultsTest::littleMemory()
{
    QFETCH(qint64, headroom);
    QFETCH(bool, mayJoin);
    TestDataDir data;
    QVERIFY(data.isValid());
    const QByteArray earlier = fillDataDir(data);
    QVERIFY(!earlier.isEmpty());

    const Outcome outcome =
        zipLogsInChild(data.path(), {"--workers", "64", "--memory-headroom", QString::number(headroom)});
    if (outcome.kind == Outcome::Unavailable)
        QSKIP(qPrintable("the memory limit can't be set here: " + outcome.output.trimmed()));
    const QString problem = settledProblem(outcome, data.path(), allFolders, earlier);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(mayJoin || !outcome.result);
}

QTEST_GUILESS_MAIN(LimitFaultsTest)
#include "tst_limit_faults.moc"
