// No room to write and a process killed while it writes: packing in a child
// process that has a file-size limit (the writes fail with EFBIG, as on a
// full disk) or that is killed with SIGKILL in the middle of the join.
#include "packingfaults.h"

#include "common/externalcheck.h"
#include "common/testdatadir.h"

#include <QtTest>

using namespace PackingFaults;

class SpaceFaultsTest : public QObject
{
    Q_OBJECT
private slots:
    void fileSizeLimit_data();
    void fileSizeLimit();
    void killedInTheJoin();

private:
    static QByteArray makeEarlierArchive(const TestDataDir& data);
};

// A first, successful packing, whose archive a later failure must not touch.
QByteArray SpaceFaultsTest::makeEarlierArchive(const TestDataDir& data)
{
    data.writeFile("log/app.log", "first packing\n");
    data.writeFile("database/app.db", "first database\n");
    const Outcome first = zipLogsHere();
    if (!first.result)
        return QByteArray();
    return readAll(data.path() + "/log_upload.zip");
}

void SpaceFaultsTest::fileSizeLimit_data()
{
    QTest::addColumn<QString>("bigFile");
    QTest::addColumn<qint64>("bigSize");
    QTest::addColumn<bool>("joined");
    QTest::addColumn<QStringList>("inner");

    const qint64 overLimit = 2 << 20;     // no archive of it fits the limit
    const qint64 halfLimit = 600 << 10;   // one fits, two together do not
    QTest::newRow("packing log") << "log/big.bin" << overLimit << false << QStringList();
    QTest::newRow("packing database") << "database/big.bin" << overLimit << false << QStringList();
    // dump may be missing: the join goes on without it.
    QTest::newRow("packing dump") << "dump/big.bin" << overLimit << true
                                  << QStringList{"log.zip", "database.zip"};
    QTest::newRow("joining") << "database/big.bin" << halfLimit << false << QStringList();
}

void SpaceFaultsTest::fileSizeLimit()
{
    QFETCH(QString, bigFile);
    QFETCH(qint64, bigSize);
    QFETCH(bool, joined);
    QFETCH(QStringList, inner);
    const qint64 limit = 1 << 20;

    TestDataDir data;
    QVERIFY(data.isValid());
    const QByteArray earlier = makeEarlierArchive(data);
    QVERIFY(!earlier.isEmpty());
    writeRandom(data.path() + "/log/noise.bin", 600 << 10, 1);
    writeRandom(data.path() + "/" + bigFile, bigSize, 2);

    const Outcome outcome = zipLogsInChild(data.path(), {"--fsize", QString::number(limit)});
    QVERIFY2(outcome.kind == Outcome::Finished, qPrintable(outcome.output));
    QCOMPARE(outcome.uploads, 0);
    QCOMPARE(outcome.result, joined);
    if (joined) {
        QCOMPARE(outcome.messages, QStringList());
        const QString archive = data.path() + "/log_upload.zip";
        const QString problem = ExternalCheck::uploadArchiveMatches(archive, data.path(), inner);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString leftovers = leftoversProblem(data.path(), QByteArray());
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers));
    } else {
        QCOMPARE(outcome.messages, QStringList{QString::fromUtf8("文件压缩失败")});
        const QString leftovers = leftoversProblem(data.path(), earlier);
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers));
    }
}

void SpaceFaultsTest::killedInTheJoin()
{
    TestDataDir data;
    QVERIFY(data.isValid());
    const QByteArray earlier = makeEarlierArchive(data);
    QVERIFY(!earlier.isEmpty());
    // Big enough that the join is still copying it when the kill comes.
    writeRandom(data.path() + "/database/big.bin", 24 << 20, 3);
    writeRandom(data.path() + "/dump/crash.dmp", 1 << 20, 4);

    // database.zip is opened for reading only by the join.
    const Outcome killed = zipLogsInChild(
        data.path(), {"--when-open", data.path() + "/database.zip", "--do", "kill"});
    QVERIFY2(killed.kind == Outcome::Killed, qPrintable("not killed in the join: " + killed.output));
    QString leftovers = leftoversProblem(data.path(), earlier);
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers));

    const Outcome next = zipLogsHere();
    QVERIFY(next.result);
    QCOMPARE(next.messages, QStringList());
    const QString problem = ExternalCheck::uploadArchiveMatches(
        data.path() + "/log_upload.zip", data.path(), {"log.zip", "database.zip", "dump.zip"});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    leftovers = leftoversProblem(data.path(), QByteArray());
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers));
    for (const char* inner : {"/log.zip", "/database.zip", "/dump.zip"})
        QVERIFY(!QFile::exists(data.path() + inner));
}

QTEST_GUILESS_MAIN(SpaceFaultsTest)
#include "tst_space_faults.moc"
