// ZipDir: what a folder's archive holds, read back by Info-ZIP's unzip,
// 7-Zip, libzip and Python's zipfile, and what is left at the target when
// packing fails.
#include "brevak/brevak.h"
#include "brevaktestsupport.h"
#include "common/externalcheck.h"
#include "common/rawfile.h"
#include "common/testdatadir.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

class TestZipDir : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void namesAreFlaggedUtf8AndFilesDeflated();
    void modificationTimesKept();
    void timesUnpackedElsewhere_data();
    void timesUnpackedElsewhere();
    void modesKept_data();
    void modesKept();
    void compressedFilesStored();
    void longPathsPacked();
    void rootNameAndComment();
    void missingFolderWritesNothing_data();
    void missingFolderWritesNothing();
    void symbolicLinksNotFollowed();
    void unreadableItemLeftOut_data();
    void unreadableItemLeftOut();
    void folderAtTargetFails();
    void writeErrorKeepsEarlierArchive();
    void fileChangingWhilePacked_data();
    void fileChangingWhilePacked();
};

void TestZipDir::roundTrip_data()
{
    QTest::addColumn<QStringList>("files");    // relative path; content derived from it
    QTest::addColumn<QStringList>("folders");  // relative paths of extra (empty) folders

    QTest::newRow("mixed") << QStringList{"app.log", "sub/deeper/trace.txt", ".hidden",
                                          ".cache/state", "日志-ü.txt", "empty.txt",
                                          "sub/space name.bin"}
                           << QStringList{"empty", "sub/empty too"};
    QTest::newRow("empty folder") << QStringList() << QStringList();
    QTest::newRow("only empty subfolders") << QStringList() << QStringList{"a/b", "c"};
    QTest::newRow("one empty file") << QStringList{"zero"} << QStringList();
}

void TestZipDir::roundTrip()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    TestDataDir data;
    QVERIFY(data.isValid());
    const QString folder = data.makeDir("log");
    quint32 seed = 1;
    for (const QString& f : files)
        data.writeFile("log/" + f, f == "empty.txt" || f == "zero" ? QByteArray()
                                                                   : sampleBytes(5000 * seed, seed));
    for (const QString& d : folders)
        data.makeDir("log/" + d);
    const QString zip = data.path() + "/log.zip";

    QVERIFY(Brevak().ZipDir(folder, zip, "", "", ""));
    QCOMPARE(ExternalCheck::zipMatchesFolder(zip, folder), QString());
    QCOMPARE(namesIn(data.path()), (QStringList{"log", "log.zip"}));
}

void TestZipDir::namesAreFlaggedUtf8AndFilesDeflated()
{
    TestDataDir data;
    const QString folder = data.makeDir("log");
    data.writeFile("log/报告.txt", sampleBytes(20000, 7));
    data.writeFile("log/plain.txt", "plain");
    data.makeDir("log/空");
    const QString zip = data.path() + "/log.zip";
    QVERIFY(Brevak().ZipDir(folder, zip, "", "", ""));

    const QJsonArray entries = zipInfo(zip)["entries"].toArray();
    QCOMPARE(entries.size(), 3);
    for (const QJsonValue& v : entries) {
        const QJsonObject e = v.toObject();
        QVERIFY2(e["flags"].toInt() & (1 << 11), qPrintable(e["name"].toString()));
        QCOMPARE(e["method"].toInt(), e["is_dir"].toBool() ? 0 : 8);  // stored / deflated
    }
    QCOMPARE(entries[0].toObject()["name"].toString(), QString("log/plain.txt"));
    QCOMPARE(entries[1].toObject()["name"].toString(), QString("log/报告.txt"));
    QCOMPARE(entries[2].toObject()["name"].toString(), QString("log/空/"));
}

void TestZipDir::modificationTimesKept()
{
    TestDataDir data;
    const QString folder = data.makeDir("log");
    const QString file = data.writeFile("log/old.log", "old");
    const QString sub = data.makeDir("log/quiet");
    const time_t when = 1600000001;  // odd: the zip header's 2-second steps can't hold it
    QVERIFY(setModified(file, when));
    QVERIFY(setModified(sub, when + 100));
    const QString zip = data.path() + "/log.zip";
    QVERIFY(Brevak().ZipDir(folder, zip, "", "", ""));

    // The header date, as zipfile reads it, is local time in 2-second steps.
    struct tm local;
    localtime_r(&when, &local);
    const QJsonArray dt = zipInfo(zip)["entries"].toArray()[0].toObject()["date_time"].toArray();
    QCOMPARE(dt[0].toInt(), local.tm_year + 1900);
    QCOMPARE(dt[1].toInt(), local.tm_mon + 1);
    QCOMPARE(dt[2].toInt(), local.tm_mday);
    QCOMPARE(dt[3].toInt(), local.tm_hour);
    QCOMPARE(dt[4].toInt(), local.tm_min);
    QCOMPARE(dt[5].toInt(), local.tm_sec / 2 * 2);

    // unzip restores the exact second from the extended timestamp.
    const QString out = data.makeDir("out");
    QString log;
    QCOMPARE(ExternalCheck::run("unzip", {"-q", zip, "-d", out}, &log), 0);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(out + "/log/old.log").constData(), &st), 0);
    QCOMPARE(st.st_mtime, when);
    QCOMPARE(::stat(QFile::encodeName(out + "/log/quiet").constData(), &st), 0);
    QCOMPARE(st.st_mtime, when + 100);
}

void TestZipDir::timesUnpackedElsewhere_data()
{
    QTest::addColumn<qint64>("modified");
    QTest::addColumn<qint64>("unpacked");  // as unzip and 7-Zip set it in Tokyo
    QTest::newRow("1960: before the extended timestamp")
        << qint64(-310157633) << qint64(315500400);  // the first MS-DOS time, 1980-01-01 00:00 there
    QTest::newRow("2040: past the signed 32-bit count") << qint64(2214450367) << qint64(2214450367);
    QTest::newRow("2106-02-07 06:28:15: the last unsigned second")
        << qint64(4294967295) << qint64(4294967295);
}

// Packed in New York and unpacked in Tokyo: a time that went in as MS-DOS
// local time alone would move by 14 hours.
void TestZipDir::timesUnpackedElsewhere()
{
    QFETCH(qint64, modified);
    QFETCH(qint64, unpacked);
    TestDataDir data;
    const QString folder = data.makeDir("log");
    const QString file = data.writeFile("log/app.log", "line\n");
    QVERIFY(setModified(file, time_t(modified)));
    const QString zip = data.path() + "/log.zip";
    const QByteArray tz = qgetenv("TZ");
    qputenv("TZ", "America/New_York");
    tzset();
    const bool packed = Brevak().ZipDir(folder, zip, "", "", "");
    qputenv("TZ", tz);
    tzset();
    QVERIFY(packed);
    QCOMPARE(ExternalCheck::zipMatchesFolder(zip, folder), QString());

    const QString unzipped = data.makeDir("unzip");
    const QString sevenZipped = data.makeDir("7z");
    QString log;
    QCOMPARE(ExternalCheck::run("env", {"TZ=Asia/Tokyo", "unzip", "-q", zip, "-d", unzipped}, &log), 0);
    QCOMPARE(ExternalCheck::run("env", {"TZ=Asia/Tokyo", "7z", "x", "-bso0", "-o" + sevenZipped, zip}, &log), 0);
    for (const QString& out : {unzipped, sevenZipped}) {
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(out + "/log/app.log").constData(), &st), 0);
        QVERIFY2(st.st_mtime == unpacked, qPrintable(QString("%1: %2").arg(out).arg(st.st_mtime)));
    }
}

void TestZipDir::modesKept_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("0755") << 0755;
    QTest::newRow("0644") << 0644;
    QTest::newRow("0600") << 0600;
    QTest::newRow("0444: read-only") << 0444;
    QTest::newRow("0400: read-only") << 0400;
}

// The external attributes are Info-ZIP's for the same file: the mode, made
// by Unix, and the MS-DOS read-only bit when the owner may not write; unzip
// and 7-Zip restore the mode.
void TestZipDir::modesKept()
{
    QFETCH(int, mode);
    TestDataDir data;
    const QString folder = data.makeDir("log");
    const QString file = data.writeFile("log/app.log", sampleBytes(3000, 3));
    QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(mode)), 0);
    const QString zip = data.path() + "/log.zip";
    QVERIFY(Brevak().ZipDir(folder, zip, "", "", ""));
    QCOMPARE(ExternalCheck::zipMatchesFolder(zip, folder), QString());

    const QString reference = data.path() + "/infozip.zip";
    QString log;
    QCOMPARE(ExternalCheck::run("sh", {"-c", "cd \"$0\" && zip -q \"$1\" log/app.log", data.path(), reference},
                                &log), 0);
    const QJsonObject ours = zipInfo(zip)["entries"].toArray()[0].toObject();
    const QJsonObject infoZip = zipInfo(reference)["entries"].toArray()[0].toObject();
    QCOMPARE(ours["system"].toInt(), 3);
    QCOMPARE(ours["mode"].toInt(), int(S_IFREG) | mode);
    QCOMPARE(ours["msdos"].toInt(), mode & S_IWUSR ? 0 : 1);
    QCOMPARE(ours["mode"].toInt(), infoZip["mode"].toInt());
    QCOMPARE(ours["msdos"].toInt(), infoZip["msdos"].toInt());

    for (const QString& tool : {"unzip", "7z"}) {
        const QString out = data.makeDir("out-" + tool);
        const QStringList args = tool == "unzip" ? QStringList{"-q", zip, "-d", out}
                                                 : QStringList{"x", "-bso0", "-o" + out, zip};
        QCOMPARE(ExternalCheck::run(tool, args, &log), 0);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(out + "/log/app.log").constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
    }
}

// What is compressed already goes in stored, as ZipFiles stores it.
void TestZipDir::compressedFilesStored()
{
    TestDataDir data;
    const QString folder = data.makeDir("database");
    data.writeFile("database/app.db", sampleBytes(200000, 4));
    const QString backup = data.writeFile("database/backup.db", sampleBytes(200000, 5));
    QString log;
    QCOMPARE(ExternalCheck::run("gzip", {backup}, &log), 0);  // backup.db.gz
    data.writeFile("database/thumb.png", "\x89PNG\r\n\x1a\n" + sampleBytes(5000, 6));
    data.writeFile("database/notes.txt", sampleBytes(5000, 7));
    const QString zip = data.path() + "/database.zip";

    QVERIFY(Brevak().ZipDir(folder, zip, "", "", ""));
    QCOMPARE(ExternalCheck::zipMatchesFolder(zip, folder), QString());
    QStringList stored;
    for (const QJsonValue& v : zipInfo(zip)["entries"].toArray()) {
        if (v.toObject()["method"].toInt() == 0)
            stored << v.toObject()["name"].toString();
    }
    QCOMPARE(stored, (QStringList{"database/backup.db.gz", "database/thumb.png"}));
}

// A file far deeper than a path may be long (PATH_MAX, 4096 bytes).
void TestZipDir::longPathsPacked()
{
    TestDataDir data;
    const QString folder = data.makeDir("log");
    QList<QByteArray> parts;
    for (int i = 0; i < 25; ++i)
        parts << QByteArray::number(i).rightJustified(2, '0') + QByteArray(198, 'd');
    parts << "deep.log";
    const RawFile deep(QFile::encodeName(folder), parts, "far down\n");
    QVERIFY(deep.isValid());
    QVERIFY(parts.join('/').size() >= 5000);
    data.writeFile("log/top.log", "near\n");
    const QString zip = data.path() + "/log.zip";

    QVERIFY(Brevak().ZipDir(folder, zip, "", "", ""));
    QCOMPARE(ExternalCheck::zipMatchesFolder(zip, folder), QString());
    QCOMPARE(ExternalCheck::entryNames(zip),
             (QStringList{"log/" + QString::fromUtf8(parts.join('/')), "log/top.log"}));
}

void TestZipDir::rootNameAndComment()
{
    TestDataDir data;
    const QString folder = data.makeDir("log");
    data.writeFile("log/a/b.txt", "b");
    const QString zip = data.path() + "/x.zip";
    QVERIFY(Brevak().ZipDir(folder, zip, "logs-2026", "日志 archive", ""));
    QCOMPARE(ExternalCheck::zipMatchesFolder(zip, folder, {}, "logs-2026"), QString());
    QCOMPARE(zipInfo(zip)["comment"].toString(), QString("日志 archive"));
}

void TestZipDir::missingFolderWritesNothing_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("missing") << "missing";
    QTest::newRow("a file, not a folder") << "file";
    QTest::newRow("reserved text not empty") << "reserved";
    QTest::newRow("root name leaves the folder") << "rootname";
    QTest::newRow("names too long for the header") << "longname";
}

void TestZipDir::missingFolderWritesNothing()
{
    QFETCH(QString, what);
    TestDataDir data;
    QString folder = data.path() + "/log";
    if (what == "file")
        data.writeFile("log", "not a folder");
    else if (what != "missing")
        data.writeFile("log/a.txt", "a");
    const QStringList before = namesIn(data.path());
    QString rootName;
    if (what == "rootname")
        rootName = "../up";
    else if (what == "longname")
        rootName = QString(70000, 'n');

    const QString zip = data.path() + "/log.zip";
    QVERIFY(!Brevak().ZipDir(folder, zip, rootName, "", what == "reserved" ? "x" : ""));
    QCOMPARE(namesIn(data.path()), before);
}

void TestZipDir::symbolicLinksNotFollowed()
{
    TestDataDir data;
    const QString folder = data.makeDir("log");
    data.writeFile("log/real.txt", "real");
    const QString secret = data.writeFile("private/secret.txt", "secret");
    QCOMPARE(::symlink(QFile::encodeName(secret).constData(),
                       QFile::encodeName(folder + "/to-secret").constData()), 0);
    QCOMPARE(::symlink(QFile::encodeName(data.path() + "/private").constData(),
                       QFile::encodeName(folder + "/to-private").constData()), 0);
    QCOMPARE(::symlink("loop-b", QFile::encodeName(folder + "/loop-a").constData()), 0);
    QCOMPARE(::symlink("loop-a", QFile::encodeName(folder + "/loop-b").constData()), 0);
    data.makeDir("log/sub");
    QCOMPARE(::symlink("..", QFile::encodeName(folder + "/sub/up").constData()), 0);
    const QString zip = data.path() + "/log.zip";

    QVERIFY(Brevak().ZipDir(folder, zip, "", "", ""));
    QCOMPARE(ExternalCheck::zipMatchesFolder(zip, folder), QString());
    QCOMPARE(ExternalCheck::entryNames(zip), (QStringList{"log/real.txt", "log/sub/"}));
}

void TestZipDir::unreadableItemLeftOut_data()
{
    QTest::addColumn<QString>("locked");
    QTest::newRow("file") << "b.txt";
    QTest::newRow("subfolder") << "sub";
}

void TestZipDir::unreadableItemLeftOut()
{
    QFETCH(QString, locked);
    TestDataDir data;
    const QString folder = data.makeDir("log");
    data.writeFile("log/a.txt", sampleBytes(3000, 1));
    data.writeFile("log/b.txt", sampleBytes(3000, 2));
    data.writeFile("log/sub/c.txt", sampleBytes(3000, 3));
    data.writeFile("log/z.txt", sampleBytes(3000, 4));
    QVERIFY(QFile::setPermissions(folder + "/" + locked, QFile::Permissions()));
    const QString zip = data.path() + "/log.zip";

    bool result;
    {
        // Root reads anything, whatever the mode: drop the capabilities
        // that let it, so that mode 000 is a real fault here too.
        PermissionsEnforced enforced;
        QVERIFY(enforced.isValid());
        result = Brevak().ZipDir(folder, zip, "", "", "");
    }
    QVERIFY(!result);
    QVERIFY(QFile::setPermissions(folder + "/" + locked, QFile::ReadOwner | QFile::WriteOwner
                                                           | QFile::ExeOwner));
    QCOMPARE(ExternalCheck::zipMatchesFolder(zip, folder, {locked}), QString());
}

void TestZipDir::folderAtTargetFails()
{
    TestDataDir data;
    const QString folder = data.makeDir("log");
    data.writeFile("log/a.txt", "a");
    data.writeFile("log.zip/keep.txt", "kept");

    QVERIFY(!Brevak().ZipDir(folder, data.path() + "/log.zip", "", "", ""));
    QCOMPARE(namesIn(data.path()), (QStringList{"log", "log.zip"}));
    QCOMPARE(readBytes(data.path() + "/log.zip/keep.txt"), QByteArray("kept"));
}

void TestZipDir::writeErrorKeepsEarlierArchive()
{
    TestDataDir data;
    const QString folder = data.makeDir("log");
    data.writeFile("log/a.txt", "a");
    const QString zip = data.path() + "/log.zip";
    QVERIFY(Brevak().ZipDir(folder, zip, "", "", ""));
    const QByteArray earlier = readBytes(zip);

    // Grow the folder past what the process may write.
    data.writeFile("log/big.bin", sampleBytes(3 << 20, 9));
    bool result;
    {
        FileSizeLimit limit(1 << 20);
        QVERIFY(limit.isValid());
        result = Brevak().ZipDir(folder, zip, "", "", "");
    }
    QVERIFY(!result);
    QCOMPARE(readBytes(zip), earlier);
    QCOMPARE(namesIn(data.path()), (QStringList{"log", "log.zip"}));
}

void TestZipDir::fileChangingWhilePacked_data()
{
    QTest::addColumn<bool>("grow");
    QTest::newRow("growing") << true;
    QTest::newRow("truncated") << false;
}

void TestZipDir::fileChangingWhilePacked()
{
    QFETCH(bool, grow);
    TestDataDir data;
    const QString folder = data.makeDir("log");
    // Large enough to take many pieces, so the change lands mid-way.
    const QByteArray full = sampleBytes(96 << 20, 5);
    const QByteArray start = grow ? full.left(48 << 20) : full;
    const QString file = data.writeFile("log/busy.log", start);
    const QString reference = data.writeFile("reference", full);
    const QString zip = data.path() + "/log.zip";

    std::atomic<bool> done{false};
    std::thread other([&] {
        QFile f(file);
        if (!f.open(grow ? QIODevice::Append : QIODevice::ReadWrite))
            return;
        if (!grow) {  // cut it back, then let it grow again with the same bytes
            f.resize(1 << 20);
            f.seek(1 << 20);
        }
        qint64 at = f.size();
        while (!done && at < full.size()) {
            const qint64 n = qMin<qint64>(64 << 10, full.size() - at);
            f.write(full.constData() + at, n);
            f.flush();
            at += n;
        }
    });
    const bool result = Brevak().ZipDir(folder, zip, "", "", "");
    done = true;
    other.join();

    QVERIFY(result);
    QCOMPARE(entryMatchesFile(zip, "log/busy.log", reference, true), QString());
}

QTEST_GUILESS_MAIN(TestZipDir)
#include "tst_zipdir.moc"
