// What may not be written or read: a read-only data directory, a folder
// where the upload archive is to be written (or where an older version
// wrote a folder's archive), files and folders that can't be read.
// The tests run as root in CI, and root passes permission checks; so the
// packing runs in limited_packer with the capabilities that let it (a real
// read-only mount, or mode bits that bind because root gave up overriding
// them).
#include "packingfaults.h"

#include "common/externalcheck.h"
#include "common/testdatadir.h"

#include <QDir>
#include <QtTest>

using namespace PackingFaults;

class AccessFaultsTest : public QObject
{
    Q_OBJECT
private slots:
    void readOnlyDataDirectory_data();
    void readOnlyDataDirectory();
    void folderWhereAnArchiveGoes_data();
    void folderWhereAnArchiveGoes();
    void unreadableItemIsLeftOut_data();
    void unreadableItemIsLeftOut();

private:
    static QByteArray makeEarlierArchive(const TestDataDir& data);
    static QStringList entriesOf(const QString& dir);
};

QByteArray AccessFaultsTest::makeEarlierArchive(const TestDataDir& data)
{
    data.writeFile("log/app.log", "first packing\n");
    data.writeFile("database/app.db", "first database\n");
    data.writeFile("dump/crash.dmp", "first dump\n");
    if (!zipLogsHere().result)
        return QByteArray();
    return readAll(data.path() + "/log_upload.zip");
}

QStringList AccessFaultsTest::entriesOf(const QString& dir)
{
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    entries.sort();
    return entries;
}

void AccessFaultsTest::readOnlyDataDirectory_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("clearWriteBits");
    QTest::newRow("read-only mount") << QStringList{"--readonly-mount"} << false;
    QTest::newRow("no write permission") << QStringList{"--drop-dac"} << true;
}

void AccessFaultsTest::readOnlyDataDirectory()
{
    QFETCH(QStringList, options);
    QFETCH(bool, clearWriteBits);
    TestDataDir data;
    QVERIFY(data.isValid());
    const QByteArray earlier = makeEarlierArchive(data);
    QVERIFY(!earlier.isEmpty());
    data.writeFile("log/app.log", "second packing\n");
    const QStringList before = entriesOf(data.path());
    if (clearWriteBits)
        QVERIFY(QFile::setPermissions(data.path(), QFile::ReadOwner | QFile::ExeOwner));

    const Outcome outcome = zipLogsInChild(data.path(), options);
    QFile::setPermissions(data.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (outcome.kind == Outcome::Unavailable)
        QSKIP(qPrintable("no read-only mount can be made here: " + outcome.output.trimmed()));
    QVERIFY2(outcome.kind == Outcome::Finished, qPrintable(outcome.output));
    QVERIFY(!outcome.result);
    QCOMPARE(outcome.messages, QStringList{QString::fromUtf8("文件压缩失败")});
    QCOMPARE(outcome.uploads, 0);
    QCOMPARE(entriesOf(data.path()), before);
    const QString leftovers = leftoversProblem(data.path(), earlier);
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers));
}

void AccessFaultsTest::folderWhereAnArchiveGoes_data()
{
    QTest::addColumn<QString>("blocked");
    QTest::addColumn<bool>("joined");
    QTest::newRow("upload archive") << "log_upload.zip" << false;
    // Folder archives are never files of their own: a folder of that name
    // is in nobody's way, and is the application's, so it stays.
    QTest::newRow("log archive") << "log.zip" << true;
    QTest::newRow("database archive") << "database.zip" << true;
    QTest::newRow("dump archive") << "dump.zip" << true;
}

void AccessFaultsTest::folderWhereAnArchiveGoes()
{
    QFETCH(QString, blocked);
    QFETCH(bool, joined);
    TestDataDir data;
    QVERIFY(data.isValid());
    QByteArray earlier;
    if (blocked != "log_upload.zip") {
        earlier = makeEarlierArchive(data);
        QVERIFY(!earlier.isEmpty());
        data.writeFile("log/app.log", "second packing\n");
    } else {
        data.writeFile("log/app.log", "log\n");
        data.writeFile("database/app.db", "database\n");
    }
    const QString kept = data.writeFile(blocked + "/kept.txt", "not to be lost\n");

    const Outcome outcome = zipLogsHere();
    QCOMPARE(outcome.result, joined);
    QCOMPARE(outcome.messages, joined ? QStringList() : QStringList{QString::fromUtf8("文件压缩失败")});
    QCOMPARE(outcome.uploads, 0);
    QCOMPARE(readAll(kept), QByteArray("not to be lost\n"));
    QCOMPARE(QDir(data.path() + "/" + blocked).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"kept.txt"});
    if (joined) {
        const QString problem = ExternalCheck::uploadArchiveMatches(
            data.path() + "/log_upload.zip", data.path(), {"log.zip", "database.zip", "dump.zip"});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    const QString leftovers =
        leftoversProblem(data.path(), joined ? QByteArray() : earlier, Allowed{false, {blocked}});
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers));
}

void AccessFaultsTest::unreadableItemIsLeftOut_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("isFolder");
    QTest::newRow("file") << "log/locked.log" << false;
    QTest::newRow("folder") << "log/private" << true;
    QTest::newRow("database file") << "database/locked.db" << false;
}

void AccessFaultsTest::unreadableItemIsLeftOut()
{
    QFETCH(QString, item);
    QFETCH(bool, isFolder);
    TestDataDir data;
    QVERIFY(data.isValid());
    data.writeFile("log/app.log", "readable\n");
    data.writeFile("log/sub/more.log", "readable too\n");
    data.writeFile("database/app.db", "database\n");
    const QString path = data.path() + "/" + item;
    data.writeFile(isFolder ? item + "/inside.log" : item, "not readable\n");
    QVERIFY(QFile::setPermissions(path, QFile::Permissions()));

    const Outcome outcome = zipLogsInChild(data.path(), {"--drop-dac"});
    QVERIFY2(outcome.kind == Outcome::Finished, qPrintable(outcome.output));
    QVERIFY(outcome.result);
    QCOMPARE(outcome.messages, QStringList());

    // The archive is what the folder holds without the item.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(isFolder ? QDir(path).removeRecursively() : QFile::remove(path));
    const QString problem = ExternalCheck::uploadArchiveMatches(
        data.path() + "/log_upload.zip", data.path(), {"log.zip", "database.zip"});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString leftovers = leftoversProblem(data.path(), QByteArray());
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers));
}

QTEST_GUILESS_MAIN(AccessFaultsTest)
#include "tst_access_faults.moc"
