// No room to write and a process killed while it writes: packing in a child
// process that has a file-size limit (writes past it fail with EFBIG), whose
// data directory is a small filesystem that runs full (ENOSPC), or that is
// killed with SIGKILL while it writes the upload archive. The upload archive
// is written once, to a temporary beside it, with each folder's archive
// straight inside: a filesystem with room for the earlier archive and one
// new one is enough.
#include "packingfaults.h"

#include "common/externalcheck.h"
#include "common/testdatadir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace PackingFaults;

class SpaceFaultsTest : public QObject
{
    Q_OBJECT
private slots:
    void noRoomToWrite_data();
    void noRoomToWrite();
    void roomForOneMoreArchive_data();
    void roomForOneMoreArchive();
    void killedThenPackedAgain_data();
    void killedThenPackedAgain();

private:
    static QByteArray makeEarlierArchive(const TestDataDir& data);
    static bool plantOldIntermediate(const TestDataDir& data, const QString& folder);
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

// The folder archive that an older version left beside the upload archive
// when a call of it failed: whole, of contents the folder no longer holds.
bool SpaceFaultsTest::plantOldIntermediate(const TestDataDir& data, const QString& folder)
{
    return writeZip(data.path() + "/" + folder + ".zip", folder + "/older.bin", "packed by an older version\n");
}

void SpaceFaultsTest::noRoomToWrite_data()
{
    QTest::addColumn<QString>("limit");
    QTest::addColumn<qint64>("logSize");
    QTest::addColumn<QString>("bigFile");
    QTest::addColumn<qint64>("bigSize");
    QTest::addColumn<bool>("joined");
    QTest::addColumn<QStringList>("inner");  // what the upload archive holds when joined
    QTest::addColumn<QString>("stale");      // a folder whose archive an older version left

    // Both limits are 1 MiB: on any one file, or on all files together.
    const QString perFile = "--fsize";
    const QString filesystem = "--small-fs";
    const qint64 overLimit = 2 << 20;
    const QStringList two{"log.zip", "database.zip"};
    QTest::newRow("file size, packing log") << perFile << (600ll << 10) << "log/big.bin" << overLimit << false
                                            << QStringList() << QString();
    QTest::newRow("file size, packing database") << perFile << (600ll << 10) << "database/big.bin" << overLimit
                                                 << false << QStringList() << QString();
    // dump may be missing, but one that does not fit is not: the upload
    // archive it goes into can't be written whole.
    QTest::newRow("file size, packing dump") << perFile << (600ll << 10) << "dump/big.bin" << overLimit
                                             << false << QStringList() << QString();
    // Each folder's archive fits, the two together do not.
    QTest::newRow("file size, both together") << perFile << (600ll << 10) << "database/big.bin" << (600ll << 10)
                                              << false << QStringList() << QString();
    // What an older version left of the folder is not joined in its place,
    // and is gone after the call.
    QTest::newRow("file size, packing log over a stale log.zip")
        << perFile << (600ll << 10) << "log/big.bin" << overLimit << false << QStringList() << "log";
    QTest::newRow("file size, packing database over a stale database.zip")
        << perFile << (600ll << 10) << "database/big.bin" << overLimit << false << QStringList()
        << "database";
    QTest::newRow("file size, packing dump over a stale dump.zip")
        << perFile << (600ll << 10) << "dump/big.bin" << overLimit << false << QStringList() << "dump";
    QTest::newRow("full disk, packing log") << filesystem << (300ll << 10) << "log/big.bin" << overLimit
                                            << false << QStringList() << QString();
    QTest::newRow("full disk, packing dump") << filesystem << (300ll << 10) << "dump/big.bin" << overLimit
                                             << false << QStringList() << QString();
    QTest::newRow("full disk, both together") << filesystem << (600ll << 10) << "database/big.bin" << (600ll << 10)
                                              << false << QStringList() << QString();
    // Room for the upload archive once, not for its folders' archives as
    // files of their own beside it.
    QTest::newRow("full disk, room for the upload archive") << filesystem << (300ll << 10) << "database/big.bin"
                                                            << (300ll << 10) << true << two << QString();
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
        QVERIFY(plantOldIntermediate(data, stale));
    writeRandom(data.path() + "/log/noise.bin", logSize, 1);
    writeRandom(data.path() + "/" + bigFile, bigSize, 2);

    const Outcome outcome = zipLogsInChild(data.path(), {limit, QString::number(1 << 20)});
    if (outcome.kind == Outcome::Unavailable)
        QSKIP(qPrintable("no small filesystem can be mounted here: " + outcome.output.trimmed()));
    const QString problem = settledProblem(outcome, data.path(), inner, earlier);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(outcome.result, joined);
}

void SpaceFaultsTest::roomForOneMoreArchive_data()
{
    QTest::addColumn<QString>("bigFolder");
    QTest::addColumn<qint64>("filesystem");
    QTest::addColumn<bool>("joined");
    // 37 MB that do not compress, so that each archive of them takes about
    // 37 MB: the earlier one and a new one (74 MB) fit in 100 MB, a folder
    // archive of its own beside them (111 MB) would not.
    QTest::newRow("room for the earlier archive and one new") << "dump" << qint64(100000000) << true;
    // The earlier archive and a new one (74 MB) do not fit in 60 MB: the
    // earlier one stays as it was.
    QTest::newRow("room for the earlier archive alone") << "log" << qint64(60000000) << false;
}

void SpaceFaultsTest::roomForOneMoreArchive()
{
    QFETCH(QString, bigFolder);
    QFETCH(qint64, filesystem);
    QFETCH(bool, joined);
    TestDataDir data;
    QVERIFY(data.isValid());
    data.writeFile("log/app.log", "first packing\n");
    data.writeFile("database/app.db", "database\n");
    writeRandom(data.path() + "/" + bigFolder + "/big.bin", 37000000, 31);
    QVERIFY(zipLogsHere().result);
    const QByteArray earlier = readAll(data.path() + "/log_upload.zip");
    QVERIFY(earlier.size() > 37000000);
    data.writeFile("log/app.log", "second packing\n");

    // The folders stay where they are; log_upload.zip goes onto the small
    // filesystem with the data directory's other files.
    const Outcome outcome = zipLogsInChild(data.path(), {"--small-fs", QString::number(filesystem)});
    if (outcome.kind == Outcome::Unavailable)
        QSKIP(qPrintable("no small filesystem can be mounted here: " + outcome.output.trimmed()));
    QStringList inner{"log.zip", "database.zip"};
    if (bigFolder == "dump")
        inner << "dump.zip";
    const QString problem = settledProblem(outcome, data.path(), inner, earlier);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(outcome.result, joined);
}

void SpaceFaultsTest::killedThenPackedAgain_data()
{
    // The size of the upload archive's temporary at which the packer is
    // killed; counted back from the end of a whole one when below 0.
    QTest::addColumn<qint64>("killAt");
    QTest::newRow("in the first folder's archive") << qint64(64 << 10);
    QTest::newRow("in the second folder's archive") << qint64(4 << 20);
    QTest::newRow("in the third folder's archive") << qint64(7 << 20);
    QTest::newRow("in the closing records") << qint64(-64);
}

// A packer killed at any moment leaves the earlier upload archive as it was
// and nothing of its own but its lock file (and its temporary, where the
// filesystem makes none without a name). The next call takes the lock over
// and removes what killed packers and older versions left: temporaries of
// the upload archive with their names, folder archives. Not what merely
// looks like them.
void SpaceFaultsTest::killedThenPackedAgain()
{
    QFETCH(qint64, killAt);
    TestDataDir data;
    QTemporaryDir outside;
    QVERIFY(data.isValid() && outside.isValid());
    data.writeFile("log/app.log", "first packing\n");
    writeRandom(data.path() + "/log/big.bin", 3 << 20, 41);
    writeRandom(data.path() + "/database/app.db", 3 << 20, 42);
    writeRandom(data.path() + "/dump/crash.dmp", 3 << 20, 43);
    QVERIFY(zipLogsHere().result);
    const QString archive = data.path() + "/log_upload.zip";
    const QByteArray earlier = readAll(archive);
    // The next archive is as long, give or take a few bytes of app.log.
    data.writeFile("log/app.log", "second packing\n");
    const qint64 at = killAt >= 0 ? killAt : earlier.size() + killAt;

    const Outcome killed = zipLogsInChild(data.path(), {"--kill-at-size", QString::number(at)});
    QVERIFY2(killed.kind == Outcome::Killed, qPrintable("not killed: " + killed.output));
    QString leftovers = leftoversProblem(data.path(), earlier, Allowed{true, {}});
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers));

    // Named as a killed packer's temporaries are, one of them a link whose
    // target must survive; and the folder archives of an older version.
    const QString kept = outside.filePath("kept.bin");
    QFile keptFile(kept);
    QVERIFY(keptFile.open(QIODevice::WriteOnly) && keptFile.write("outside\n") == 8);
    keptFile.close();
    data.writeFile("log_upload.zip.a1B2c3.partial", earlier.left(earlier.size() / 2));
    data.writeFile("log_upload.zip.ZZZZZZ.partial", QByteArray());
    QVERIFY(::symlink(QFile::encodeName(kept).constData(),
                      QFile::encodeName(data.path() + "/log_upload.zip.000000.partial").constData())
            == 0);
    for (const char* folder : {"log", "database", "dump"})
        QVERIFY(plantOldIntermediate(data, folder));
    // Like them, but not theirs: the application's own files.
    const QStringList lookalikes{"log_upload.zip.a1B2c.partial", "log_upload.zip.a1B2c3d.partial",
                                 "log_upload.zip.a1-2c3.partial", "log_upload.zip.a1B2c3.partial.txt",
                                 "log_upload.zip.partial", "dump.zip.a1B2c3.partial"};
    for (const QString& name : lookalikes)
        data.writeFile(name, name.toUtf8());

    const Outcome next = zipLogsHere();
    QVERIFY(next.result);
    QCOMPARE(next.messages, QStringList());
    const QString problem =
        ExternalCheck::uploadArchiveMatches(archive, data.path(), {"log.zip", "database.zip", "dump.zip"});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(readAll(kept), QByteArray("outside\n"));
    for (const QString& name : lookalikes)
        QCOMPARE(readAll(data.path() + "/" + name), name.toUtf8());
    leftovers = leftoversProblem(data.path(), QByteArray(), Allowed{false, lookalikes});
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers));
}

QTEST_GUILESS_MAIN(SpaceFaultsTest)
#include "tst_space_faults.moc"
