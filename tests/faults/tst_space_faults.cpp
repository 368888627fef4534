// No room to write and a process killed while it writes: packing in a child
// process that has a file-size limit (writes past it fail with EFBIG), whose
// data directory is a small filesystem that runs full (ENOSPC), or that is
// killed with SIGKILL in the middle of the join.
#include "packingfaults.h"

#include "common/externalcheck.h"
#include "common/testdatadir.h"

#include <QtTest>

using namespace PackingFaults;

class SpaceFaultsTest : public QObject
{
    Q_OBJECT
private slots:
    void noRoomToWrite_data();
    void noRoomToWrite();
    void killedInTheJoin();

private:
    static QByteArray makeEarlierArchive(const TestDataDir& data);
    static bool leaveStaleArchive(const TestDataDir& data, const QString& folder);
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

// A call that fails for want of another folder leaves the intermediate
// archive of `folder` behind, holding what the folder holds now.
bool SpaceFaultsTest::leaveStaleArchive(const TestDataDir& data, const QString& folder)
{
    data.writeFile(folder + "/older.bin", "packed by an earlier call\n");
    const QString other = data.path() + (folder == "log" ? "/database" : "/log");
    const QString aside = other + ".aside";
    if (!QDir().rename(other, aside))
        return false;
    const Outcome failed = zipLogsHere();
    return QDir().rename(aside, other) && !failed.result && QFile::exists(data.path() + "/" + folder + ".zip");
}

void SpaceFaultsTest::noRoomToWrite_data()
{
    QTest::addColumn<QString>("limit");
    QTest::addColumn<qint64>("logSize");
    QTest::addColumn<QString>("bigFile");
    QTest::addColumn<qint64>("bigSize");
    QTest::addColumn<bool>("joined");
    QTest::addColumn<QStringList>("inner");
    QTest::addColumn<QString>("stale");  // a folder whose intermediate archive an earlier call left

    // Both limits are 1 MiB: on any one file, or on all files together.
    const QString perFile = "--fsize";
    const QString filesystem = "--small-fs";
    const qint64 overLimit = 2 << 20;
    QTest::newRow("file size, packing log") << perFile << (600ll << 10) << "log/big.bin" << overLimit << false
                                            << QStringList() << QString();
    QTest::newRow("file size, packing database") << perFile << (600ll << 10) << "database/big.bin" << overLimit
                                                 << false << QStringList() << QString();
    // dump may be missing: the join goes on without it.
    QTest::newRow("file size, packing dump") << perFile << (600ll << 10) << "dump/big.bin" << overLimit << true
                                             << QStringList{"log.zip", "database.zip"} << QString();
    // Each archive fits, the two together do not.
    QTest::newRow("file size, joining") << perFile << (600ll << 10) << "database/big.bin" << (600ll << 10)
                                        << false << QStringList() << QString();
    // What an earlier call left of the folder is not joined in its place.
    QTest::newRow("file size, packing log over a stale log.zip")
        << perFile << (600ll << 10) << "log/big.bin" << overLimit << false << QStringList() << "log";
    QTest::newRow("file size, packing database over a stale database.zip")
        << perFile << (600ll << 10) << "database/big.bin" << overLimit << false << QStringList() << "database";
    QTest::newRow("file size, packing dump over a stale dump.zip")
        << perFile << (600ll << 10) << "dump/big.bin" << overLimit << true << QStringList{"log.zip", "database.zip"}
        << "dump";
    QTest::newRow("full disk, packing log") << filesystem << (300ll << 10) << "log/big.bin" << overLimit << false
                                            << QStringList() << QString();
    QTest::newRow("full disk, packing dump") << filesystem << (300ll << 10) << "dump/big.bin" << overLimit
                                             << true << QStringList{"log.zip", "database.zip"} << QString();
    QTest::newRow("full disk, joining") << filesystem << (300ll << 10) << "database/big.bin" << (300ll << 10)
                                        << false << QStringList() << QString();
}

void SpaceFaultsTest::noRoomToWrite()
{
    QFETCH(QString, limit);
    QFETCH(qint64, logSize);
    QFETCH(QString, bigFile);
    QFETCH(qint64, bigSize);
    QFETCH(bool, joined);
    QFETCH(QStringList, inner);
    QFETCH(QString, stale);

    TestDataDir data;
    QVERIFY(data.isValid());
    const QByteArray earlier = makeEarlierArchive(data);
    QVERIFY(!earlier.isEmpty());
    if (!stale.isEmpty())
        QVERIFY(leaveStaleArchive(data, stale));
    writeRandom(data.path() + "/log/noise.bin", logSize, 1);
    writeRandom(data.path() + "/" + bigFile, bigSize, 2);

    const Outcome outcome = zipLogsInChild(data.path(), {limit, QString::number(1 << 20)});
    if (outcome.kind == Outcome::Unavailable)
        QSKIP(qPrintable("no small filesystem can be mounted here: " + outcome.output.trimmed()));
    const QString problem = settledProblem(outcome, data.path(), inner, earlier);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(outcome.result, joined);
}

void SpaceFaultsTest::killedInTheJoin()
{
    TestDataDir data;
    QVERIFY(data.isValid());
    const QByteArray earlier = makeEarlierArchive(data);
    QVERIFY(!earlier.isEmpty());
    // The intermediate archives are each below the size at which the kill
    // comes; the upload archive, holding them all, is above it.
    writeRandom(data.path() + "/database/big.bin", 6 << 20, 3);
    writeRandom(data.path() + "/dump/crash.dmp", 4 << 20, 4);

    const Outcome killed = zipLogsInChild(data.path(), {"--kill-at-size", QString::number(8 << 20)});
    QVERIFY2(killed.kind == Outcome::Killed, qPrintable("not killed: " + killed.output));
    // All three folders were packed: the kill came in the join.
    for (const char* inner : {"/log.zip", "/database.zip", "/dump.zip"})
        QVERIFY(QFile::exists(data.path() + inner));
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
