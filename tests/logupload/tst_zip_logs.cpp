// Packing the data directory into the upload archive, seen from the host:
// only the public header and the shared library, with the archives read back
// by Info-ZIP's unzip, 7-Zip, libzip and Python's zipfile. Each folder's
// archive inside is the one brevak's ZipDir writes of that folder; brevak
// is linked for that comparison only.
#include <logupload/logupload.h>

#include <brevak/brevak.h>

#include "common/buildmachine.h"
#include "common/externalcheck.h"
#include "common/heldfile.h"
#include "common/testdatadir.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSysInfo>
#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

class ZipLogsTest : public QObject
{
    Q_OBJECT
private slots:
    void packsTheFolders_data();
    void packsTheFolders();
    void folderArchivesAreZipDirs_data();
    void folderArchivesAreZipDirs();
    void missingFolderFailsAndRemovesNothing_data();
    void missingFolderFailsAndRemovesNothing();
    void folderAtArchivePathFails();
    void oldFolderArchiveRemovedNeverJoined_data();
    void oldFolderArchiveRemovedNeverJoined();
    void replacesAnEarlierUploadArchive();
    void leftLockIsTakenOver_data();
    void leftLockIsTakenOver();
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
    static bool writeOldFolderArchive(const QString& zip, const QString& folder);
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
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// What an older version left at DATADIR/<folder>.zip when a call of it
// failed: a whole archive of the folder, as it was then.
bool ZipLogsTest::writeOldFolderArchive(const QString& zip, const QString& folder)
{
    QTemporaryDir then;
    const QString old = then.filePath(folder);
    if (!then.isValid() || !QDir().mkpath(old))
        return false;
    QFile f(old + "/older.log");
    const QByteArray text = "packed by an older version\n";
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    f.close();
    return Brevak().ZipDir(old, zip, "", "", "");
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

void ZipLogsTest::folderArchivesAreZipDirs_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("content");
    QTest::newRow("all three") << QStringList{"log", "database", "dump"} << "filled";
    QTest::newRow("no dump folder") << QStringList{"log", "database"} << "filled";
    QTest::newRow("empty folders") << QStringList{"log", "database", "dump"} << "empty";
    // Deflated in several pieces, on several threads.
    QTest::newRow("files of several MiB") << QStringList{"log", "database", "dump"} << "large";
}

// Byte for byte, each stored entry of the upload archive is what ZipDir
// writes of its folder, with the folder's own name as the root. Python's
// zipfile takes the entries out, not the code under test.
void ZipLogsTest::folderArchivesAreZipDirs()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, content);
    TestDataDir data;
    QTemporaryDir expected;
    QTemporaryDir extracted;
    QVERIFY(data.isValid() && expected.isValid() && extracted.isValid());
    for (const QString& folder : folders) {
        if (content == "empty") {
            data.makeDir(folder);
            continue;
        }
        fillFolder(data, folder);
        if (content == "large") {
            QRandomGenerator random(7);
            QByteArray big(5 << 20, Qt::Uninitialized);
            // Half noise, half runs: it deflates, but not to nothing.
            for (int i = 0; i < big.size(); ++i)
                big[i] = (i >> 12) % 2 ? char(random.bounded(256)) : char('a' + (i >> 12) % 26);
            data.writeFile(folder + "/big.bin", big);
        }
    }

    const Outcome outcome = zipLogs();
    QVERIFY(outcome.result);
    QCOMPARE(outcome.messages, QStringList());
    QStringList inner;
    for (const QString& folder : folders)
        inner << folder + ".zip";
    const QString archive = data.path() + "/log_upload.zip";
    QCOMPARE(ExternalCheck::uploadArchiveMatches(archive, data.path(), inner), QString());

    QString out;
    const int rc = ExternalCheck::run(
        QStringLiteral(TEST_PYTHON),
        {QStringLiteral("-c"),
         QStringLiteral("import os, sys, zipfile\n"
                        "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                        "    for info in z.infolist():\n"
                        "        if info.compress_type != zipfile.ZIP_STORED:\n"
                        "            sys.exit(info.filename + ' is not stored')\n"
                        "        with open(os.path.join(sys.argv[2], os.path.basename(info.filename)), 'wb') as f:\n"
                        "            f.write(z.read(info))\n"
                        "        print(info.filename)\n"),
         hostPath(archive), hostPath(extracted.path())},
        &out);
    QVERIFY2(rc == 0, qPrintable(out));
    QCOMPARE(out.split('\n', Qt::SkipEmptyParts), inner);
    for (const QString& folder : folders) {
        const QString zip = expected.filePath(folder + ".zip");
        QVERIFY(Brevak().ZipDir(data.path() + "/" + folder, zip, "", "", ""));
        const QByteArray want = readFile(zip);
        const QByteArray got = readFile(extracted.filePath(folder + ".zip"));
        QVERIFY(!want.isEmpty());
        QVERIFY2(got == want, qPrintable(QStringLiteral("%1.zip: %2 bytes inside, %3 from ZipDir")
                                             .arg(folder)
                                             .arg(got.size())
                                             .arg(want.size())));
    }
}

void ZipLogsTest::missingFolderFailsAndRemovesNothing_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("earlierArchive");
    QTest::addColumn<bool>("oldFolderArchives");  // of every folder, as an older version left them
    QTest::newRow("no log") << QStringList{"database", "dump"} << false << false;
    QTest::newRow("no database") << QStringList{"log", "dump"} << false << false;
    QTest::newRow("no log, earlier archive") << QStringList{"database"} << true << false;
    QTest::newRow("none of them") << QStringList{} << false << false;
    QTest::newRow("no database, old folder archives") << QStringList{"log", "dump"} << true << true;
}

// Nothing of the folders that are there is left beside them: their
// archives went into a temporary that is gone; the folders and an earlier
// upload archive stay. What an older version left goes, failed call or not.
void ZipLogsTest::missingFolderFailsAndRemovesNothing()
{
    QFETCH(QStringList, folders);
    QFETCH(bool, earlierArchive);
    QFETCH(bool, oldFolderArchives);
    TestDataDir data;
    QVERIFY(data.isValid());
    const QString archive = data.path() + "/log_upload.zip";
    const QByteArray earlier = "an archive from an earlier call";
    if (earlierArchive)
        data.writeFile("log_upload.zip", earlier);
    for (const QString& folder : folders)
        fillFolder(data, folder);
    if (oldFolderArchives) {
        for (const char* folder : {"log", "database", "dump"})
            QVERIFY(writeOldFolderArchive(data.path() + "/" + folder + ".zip", folder));
    }

    const Outcome outcome = zipLogs();
    QVERIFY(!outcome.result);
    QCOMPARE(outcome.messages, QStringList{QStringLiteral("文件压缩失败")});
    QCOMPARE(outcome.uploads, 0);

    QStringList expected = folders;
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
    QCOMPARE(entriesOf(data.path()), (QStringList{"database", "dump", "log", "log_upload.zip"}));
}

void ZipLogsTest::oldFolderArchiveRemovedNeverJoined_data()
{
    QTest::addColumn<QString>("old");      // the folder whose archive an older version left
    QTest::addColumn<bool>("folderGone");  // the folder itself is gone since
    QTest::addColumn<bool>("asLink");      // the old archive is a link to a file outside
    QTest::addColumn<bool>("joined");
    QTest::newRow("log.zip, log gone since") << "log" << true << false << false;
    QTest::newRow("database.zip, database gone since") << "database" << true << false << false;
    // dump alone may be missing: the upload archive holds the other two.
    QTest::newRow("dump.zip, dump gone since") << "dump" << true << false << true;
    QTest::newRow("log.zip, log still there") << "log" << false << false << true;
    QTest::newRow("dump.zip, dump still there") << "dump" << false << false << true;
#ifndef Q_OS_WIN
    // Removed as a link: what it leads to stays.
    QTest::newRow("dump.zip a link outside, dump gone since") << "dump" << true << true << true;
    QTest::newRow("log.zip a link outside, log still there") << "log" << false << true << true;
#endif
}

// An older version left a folder's archive beside the upload archive when
// a call of it failed. This one never joins it, nor anything else it finds
// at that name, and removes it.
void ZipLogsTest::oldFolderArchiveRemovedNeverJoined()
{
    QFETCH(QString, old);
    QFETCH(bool, folderGone);
    QFETCH(bool, asLink);
    QFETCH(bool, joined);
    TestDataDir data;
    QTemporaryDir outside;
    QVERIFY(data.isValid() && outside.isValid());
    const QStringList folders{"log", "database", "dump"};
    for (const QString& folder : folders)
        fillFolder(data, folder);
    QVERIFY(zipLogs().result);
    const QString archive = data.path() + "/log_upload.zip";
    const QByteArray earlier = readFile(archive);

    const QString oldZip = data.path() + "/" + old + ".zip";
    const QString outsideZip = outside.filePath(old + ".zip");
    QVERIFY(writeOldFolderArchive(asLink ? outsideZip : oldZip, old));
    const QByteArray outsideBytes = readFile(outsideZip);
#ifndef Q_OS_WIN
    if (asLink)
        QVERIFY(::symlink(QFile::encodeName(outsideZip).constData(), QFile::encodeName(oldZip).constData()) == 0);
#endif
    if (folderGone)
        QVERIFY(QDir(data.path() + "/" + old).removeRecursively());
    // So that a joined archive can't pass for the first call's.
    data.writeFile(QString(old == "log" ? "database" : "log") + "/later.log", "written after the first packing\n");

    const Outcome outcome = zipLogs();
    QCOMPARE(outcome.result, joined);
    QCOMPARE(outcome.uploads, 0);
    QStringList left = folders;
    if (folderGone)
        left.removeOne(old);
    if (joined) {
        QCOMPARE(outcome.messages, QStringList());
        QStringList inner;
        for (const QString& folder : left)
            inner << folder + ".zip";
        QCOMPARE(ExternalCheck::uploadArchiveMatches(archive, data.path(), inner), QString());
    } else {
        QCOMPARE(outcome.messages, QStringList{QStringLiteral("文件压缩失败")});
        QCOMPARE(readFile(archive), earlier);
    }
    if (asLink)
        QCOMPARE(readFile(outsideZip), outsideBytes);
    left << "log_upload.zip";
    left.sort();
    QCOMPARE(entriesOf(data.path()), left);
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

void ZipLogsTest::leftLockIsTakenOver_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("ageSeconds");
    // Qt's lock file: process id, application, host.
    QTest::newRow("of a process that is gone")
        << QByteArray("999999999\nviewer\n" + QSysInfo::machineHostName().toUtf8() + "\n") << 0;
    QTest::newRow("naming no process, long ago") << QByteArray("not a lock file") << 600;
    QTest::newRow("empty, long ago") << QByteArray() << 600;
}

// A lock file that no running packer holds does not keep the data
// directory locked: the call takes it over, packs, and leaves none.
void ZipLogsTest::leftLockIsTakenOver()
{
    QFETCH(QByteArray, content);
    QFETCH(int, ageSeconds);
    TestDataDir data;
    QVERIFY(data.isValid());
    for (const char* folder : {"log", "database"})
        fillFolder(data, folder);
    const QString lock = data.writeFile("log_upload.zip.lock", content);
    QFile file(lock);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    file.close();

    const Outcome outcome = zipLogs();
    QVERIFY(outcome.result);
    QCOMPARE(ExternalCheck::uploadArchiveMatches(data.path() + "/log_upload.zip", data.path(),
                                                 {"log.zip", "database.zip"}),
             QString());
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
        QCOMPARE(entriesOf(data.path()), (QStringList{"database", "log", "log_upload.zip"}));
    }
}

QTEST_GUILESS_MAIN(ZipLogsTest)
#include "tst_zip_logs.moc"
