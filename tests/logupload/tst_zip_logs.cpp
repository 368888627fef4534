// Packing the data directory into the upload archive, seen from the host:
// only the public header and the shared library, with the archives read back
// by Info-ZIP's unzip, 7-Zip, libzip and Python's zipfile.
#include <logupload/logupload.h>

#include "common/externalcheck.h"
#include "common/heldfile.h"
#include "common/testdatadir.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class ZipLogsTest : public QObject
{
    Q_OBJECT
private slots:
    void packsTheFolders_data();
    void packsTheFolders();
    void missingFolderFailsAndRemovesNothing_data();
    void missingFolderFailsAndRemovesNothing();
    void folderAtArchivePathFails();
    void staleIntermediateNeverJoined_data();
    void staleIntermediateNeverJoined();
    void replacesAnEarlierUploadArchive();
    void archiveHeldOpenByAnotherProgram_data();
    void archiveHeldOpenByAnotherProgram();

private:
    struct Outcome {
        bool result;
        QStringList messages;
        int uploads;
    };
    static Outcome zipLogs();
    static void fillFolder(const TestDataDir& data, const QString& folder);
    static QByteArray readFile(const QString& path);
    static QStringList entriesOf(const QString& dir);
};

ZipLogsTest::Outcome ZipLogsTest::zipLogs()
{
    std::unique_ptr<LogUpload> uploader(LogUpload::CreateInstance());
    QSignalSpy messages(uploader.get(), &LogUpload::logMessage);
    QSignalSpy uploads(uploader.get(), &LogUpload::logUpload);
    Outcome outcome{uploader->ZipLogs(), {}, 0};
    // Whatever was emitted came from inside the call.
    for (const QList<QVariant>& args : messages)
        outcome.messages << args.at(0).toString();
    outcome.uploads = uploads.count();
    return outcome;
}

void ZipLogsTest::fillFolder(const TestDataDir& data, const QString& folder)
{
    QRandomGenerator random(42);
    QByteArray binary(200000, '\0');
    for (int i = 0; i < binary.size(); i += 7)
        binary[i] = char(random.bounded(256));
    data.makeDir(folder);
    if (folder == "log") {
        QByteArray lines;
        for (int i = 0; i < 5000; ++i)
            lines += "2026-12-22 10:15:" + QByteArray::number(i % 60) + " INFO  net: request " + QByteArray::number(i) + "\n";
        data.writeFile("log/app.log", lines);
        data.writeFile("log/2026/12/old.log", "older\n");
        data.writeFile(QStringLiteral("log/日志-错误.txt"), "非 ASCII\n");
        data.writeFile("log/.hidden", "hidden\n");
        data.writeFile("log/empty.log", QByteArray());
        data.makeDir("log/emptydir");
    } else if (folder == "database") {
        data.writeFile("database/app.db", binary);
    } else {
        data.writeFile("dump/crash.dmp", binary + QByteArray(65536, '\0') + binary);
    }
}

QByteArray ZipLogsTest::readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList ZipLogsTest::entriesOf(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

void ZipLogsTest::packsTheFolders_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("filled");
    QTest::newRow("all three") << QStringList{"log", "database", "dump"} << true;
    QTest::newRow("no dump folder") << QStringList{"log", "database"} << true;
    QTest::newRow("empty folders") << QStringList{"log", "database", "dump"} << false;
}

void ZipLogsTest::packsTheFolders()
{
    QFETCH(QStringList, folders);
    QFETCH(bool, filled);
    TestDataDir data;
    QVERIFY(data.isValid());
    for (const QString& folder : folders) {
        if (filled)
            fillFolder(data, folder);
        else
            data.makeDir(folder);
    }

    const Outcome outcome = zipLogs();
    QVERIFY(outcome.result);
    QCOMPARE(outcome.messages, QStringList());
    QCOMPARE(outcome.uploads, 0);

    QStringList inner;
    for (const QString& folder : folders)
        inner << folder + ".zip";
    const QString archive = data.path() + "/log_upload.zip";
    QCOMPARE(ExternalCheck::uploadArchiveMatches(archive, data.path(), inner), QString());
    // The intermediates are gone, the folders stay, and no temporary is left.
    QStringList expected = folders + QStringList{"log_upload.zip"};
    expected.sort();
    QCOMPARE(entriesOf(data.path()), expected);
}

void ZipLogsTest::missingFolderFailsAndRemovesNothing_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("earlierArchive");
    QTest::newRow("no log") << QStringList{"database", "dump"} << false;
    QTest::newRow("no database") << QStringList{"log", "dump"} << false;
    QTest::newRow("no log, earlier archive") << QStringList{"database"} << true;
    QTest::newRow("none of them") << QStringList{} << false;
}

void ZipLogsTest::missingFolderFailsAndRemovesNothing()
{
    QFETCH(QStringList, folders);
    QFETCH(bool, earlierArchive);
    TestDataDir data;
    QVERIFY(data.isValid());
    const QString archive = data.path() + "/log_upload.zip";
    const QByteArray earlier = "an archive from an earlier call";
    if (earlierArchive)
        data.writeFile("log_upload.zip", earlier);
    for (const QString& folder : folders)
        fillFolder(data, folder);

    const Outcome outcome = zipLogs();
    QVERIFY(!outcome.result);
    QCOMPARE(outcome.messages, QStringList{QStringLiteral("文件压缩失败")});
    QCOMPARE(outcome.uploads, 0);

    // Every folder that exists got its intermediate archive, and it stays.
    QStringList expected = folders;
    for (const QString& folder : folders) {
        expected << folder + ".zip";
        QCOMPARE(ExternalCheck::zipMatchesFolder(data.path() + "/" + folder + ".zip", data.path() + "/" + folder),
                 QString());
    }
    if (earlierArchive) {
        expected << "log_upload.zip";
        QCOMPARE(readFile(archive), earlier);
    }
    expected.sort();
    QCOMPARE(entriesOf(data.path()), expected);
}

void ZipLogsTest::folderAtArchivePathFails()
{
    TestDataDir data;
    QVERIFY(data.isValid());
    for (const char* folder : {"log", "database", "dump"})
        fillFolder(data, folder);
    data.writeFile("log_upload.zip/keep.txt", "not to be touched");

    const Outcome outcome = zipLogs();
    QVERIFY(!outcome.result);
    QCOMPARE(outcome.messages, QStringList{QStringLiteral("文件压缩失败")});
    QCOMPARE(readFile(data.path() + "/log_upload.zip/keep.txt"), QByteArray("not to be touched"));
    QCOMPARE(entriesOf(data.path()),
             (QStringList{"database", "database.zip", "dump", "dump.zip", "log", "log.zip", "log_upload.zip"}));
}

void ZipLogsTest::staleIntermediateNeverJoined_data()
{
    QTest::addColumn<QString>("stale");  // the folder whose intermediate archive an earlier call left
    QTest::addColumn<bool>("joined");
    QTest::newRow("log.zip, log gone since") << "log" << false;
    QTest::newRow("database.zip, database gone since") << "database" << false;
    // dump alone may be missing: the upload archive holds the other two.
    QTest::newRow("dump.zip, dump gone since") << "dump" << true;
}

void ZipLogsTest::staleIntermediateNeverJoined()
{
    QFETCH(QString, stale);
    QFETCH(bool, joined);
    TestDataDir data;
    QVERIFY(data.isValid());
    const QStringList folders{"log", "database", "dump"};
    for (const QString& folder : folders)
        fillFolder(data, folder);
    QVERIFY(zipLogs().result);
    const QString archive = data.path() + "/log_upload.zip";
    const QByteArray earlier = readFile(archive);

    // A call that fails for want of another folder leaves stale.zip behind...
    const QString other = stale == "log" ? "database" : "log";
    QVERIFY(QDir(data.path() + "/" + other).removeRecursively());
    QVERIFY(!zipLogs().result);
    QVERIFY(QFile::exists(data.path() + "/" + stale + ".zip"));
    // ...and by the next call its folder is gone.
    fillFolder(data, other);
    QVERIFY(QDir(data.path() + "/" + stale).removeRecursively());

    const Outcome outcome = zipLogs();
    QCOMPARE(outcome.result, joined);
    QCOMPARE(outcome.uploads, 0);
    QStringList left = folders;
    left.removeOne(stale);
    if (joined) {
        QCOMPARE(outcome.messages, QStringList());
        QCOMPARE(ExternalCheck::uploadArchiveMatches(archive, data.path(), {"log.zip", "database.zip"}), QString());
        QCOMPARE(entriesOf(data.path()), (QStringList{"database", "log", "log_upload.zip"}));
        return;
    }
    QCOMPARE(outcome.messages, QStringList{QStringLiteral("文件压缩失败")});
    QCOMPARE(readFile(archive), earlier);
    // What stands is this call's: the folders there are now, packed as they are.
    QStringList expected = left;
    for (const QString& folder : left) {
        expected << folder + ".zip";
        QCOMPARE(ExternalCheck::zipMatchesFolder(data.path() + "/" + folder + ".zip", data.path() + "/" + folder),
                 QString());
    }
    expected << "log_upload.zip";
    expected.sort();
    QCOMPARE(entriesOf(data.path()), expected);
}

void ZipLogsTest::replacesAnEarlierUploadArchive()
{
    TestDataDir data;
    QVERIFY(data.isValid());
    for (const char* folder : {"log", "database"})
        fillFolder(data, folder);
    QVERIFY(zipLogs().result);

    data.writeFile("log/later.log", "written after the first packing\n");
    QVERIFY(zipLogs().result);
    const QString archive = data.path() + "/log_upload.zip";
    QCOMPARE(ExternalCheck::uploadArchiveMatches(archive, data.path(), {"log.zip", "database.zip"}), QString());
    QCOMPARE(entriesOf(data.path()), (QStringList{"database", "log", "log_upload.zip"}));
}

void ZipLogsTest::archiveHeldOpenByAnotherProgram_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("replaced");
#ifdef Q_OS_WIN
    // Windows replaces no file that a handle holds without sharing its
    // deletion: the earlier archive stays, and ZipLogs says it failed.
    const bool replacedAsQtOpensIt = false;
#else
    const bool replacedAsQtOpensIt = true;
#endif
    QTest::newRow("sharing reading and writing, as Qt opens files") << "no-delete" << replacedAsQtOpensIt;
    QTest::newRow("sharing deletion too, as an upload opens it") << "delete-shared" << true;
}

void ZipLogsTest::archiveHeldOpenByAnotherProgram()
{
    QFETCH(QString, how);
    QFETCH(bool, replaced);
    TestDataDir data;
    QVERIFY(data.isValid());
    for (const char* folder : {"log", "database"})
        fillFolder(data, folder);
    QVERIFY(zipLogs().result);
    const QString archive = data.path() + "/log_upload.zip";
    const QByteArray earlier = readFile(archive);
    data.writeFile("log/later.log", "written after the first packing\n");

    Outcome outcome;
    {
        const HeldFile holder(archive, how);
        QVERIFY2(holder.isHeld(), qPrintable(holder.errorString()));
        outcome = zipLogs();
    }
    QCOMPARE(outcome.result, replaced);
    if (replaced) {
        QCOMPARE(outcome.messages, QStringList());
        QCOMPARE(ExternalCheck::uploadArchiveMatches(archive, data.path(), {"log.zip", "database.zip"}), QString());
        QCOMPARE(entriesOf(data.path()), (QStringList{"database", "log", "log_upload.zip"}));
    } else {
        QCOMPARE(outcome.messages, QStringList{QStringLiteral("文件压缩失败")});
        QCOMPARE(readFile(archive), earlier);
        QCOMPARE(entriesOf(data.path()),
                 (QStringList{"database", "database.zip", "log", "log.zip", "log_upload.zip"}));
    }
}

QTEST_GUILESS_MAIN(ZipLogsTest)
#include "tst_zip_logs.moc"
