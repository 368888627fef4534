// ZipDir: what a folder's archive holds, read back by Info-ZIP's unzip,
// 7-Zip, libzip and Python's zipfile, and what is left at the target when
// packing fails.
#include "brevak/brevak.h"
#include "brevaktestsupport.h"
#include "common/buildmachine.h"
#include "common/externalcheck.h"
#include "common/testdatadir.h"
#ifndef Q_OS_WIN
#include "common/rawfile.h"
#endif

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

// The local time of `when` as Python reckons it on the build machine with
// the tz database (zoneinfo) for `zone`, or without one in the machine's
// own zone (TZ, else /etc/localtime), which is also the one Wine takes:
// "yyyy-MM-dd hh:mm:ss", or Python's complaint.
QString hostLocalTime(qint64 when, const QString& zone = QString())
{
    const QString script = QStringLiteral(
        "import datetime, sys, zoneinfo\n"
        "zone = zoneinfo.ZoneInfo(sys.argv[2]) if len(sys.argv) > 2 else None\n"
        "print(datetime.datetime.fromtimestamp(int(sys.argv[1]), zone).strftime('%Y-%m-%d %H:%M:%S'))\n");
    QStringList args{QStringLiteral("-c"), script, QString::number(when)};
    if (!zone.isEmpty())
        args << zone;
    QString out;
    return ExternalCheck::run(QStringLiteral(TEST_PYTHON), args, &out) == 0 ? out.trimmed() : out;
}

// The MS-DOS date and time of entry `index` of `zip`, as Python's zipfile
// reads them, in hostLocalTime's form.
QString dosDateTime(const QString& zip, int index = 0)
{
    const QJsonArray dt = zipInfo(zip)["entries"].toArray()[index].toObject()["date_time"].toArray();
    if (dt.size() != 6)
        return QString();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", dt[0].toInt(), dt[1].toInt(), dt[2].toInt(),
                             dt[3].toInt(), dt[4].toInt(), dt[5].toInt());
}

// ZipDir of `folder` into `zip` in a process of its own, started on the
// build machine with TZ set to `zone`, a tz database name. A Windows
// build's runs under Wine, which takes the Windows zone from that TZ (the
// Windows zone whose rules for this year are the same); the program's own
// environment holds the TZ too, for its C runtime only.
bool zipDirInZone(const QString& zone, const QString& folder, const QString& zip)
{
    const QStringList packer = QStringLiteral(PACK_FOLDER_RUN).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QString log;
    const int rc = ExternalCheck::run(QStringLiteral("env"),
                                      QStringList{QStringLiteral("TZ=") + zone} + packer
                                          + QStringList{QDir::toNativeSeparators(folder),
                                                        QDir::toNativeSeparators(zip)},
                                      &log);
    if (rc != 0)
        qWarning("pack_folder in %s exited %d: %s", qPrintable(zone), rc, qPrintable(log));
    return rc == 0;
}

}

class TestZipDir : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void namesAreFlaggedUtf8AndFilesDeflated();
    void modificationTimesKept();
    void localTimesByTheZonesRules_data();
    void localTimesByTheZonesRules();
    void tzOfTheProcess_data();
    void tzOfTheProcess();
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
    const qint64 when = 1600000001;  // odd: the zip header's 2-second steps can't hold it
    QVERIFY(setModified(file, when));
    QVERIFY(setModified(sub, when + 100));
    const QString zip = data.path() + "/log.zip";
    QVERIFY(Brevak().ZipDir(folder, zip, "", "", ""));

    // The header date, as zipfile reads it, is local time in 2-second steps.
    QCOMPARE(dosDateTime(zip), hostLocalTime(when / 2 * 2));

    // unzip restores the exact second from the extended timestamp.
    const QString out = data.makeDir("out");
    QString log;
    QCOMPARE(ExternalCheck::run("unzip", {"-q", hostPath(zip), "-d", hostPath(out)}, &log), 0);
    QCOMPARE(QFileInfo(out + "/log/old.log").lastModified().toSecsSinceEpoch(), when);
    QCOMPARE(QFileInfo(out + "/log/quiet").lastModified().toSecsSinceEpoch(), when + 100);
}

void TestZipDir::localTimesByTheZonesRules_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<qint64>("modified");  // even: the MS-DOS time's 2-second steps hold it
    // Where Windows' rules for the zone are not the tz database's: its local
    // time. Before its first year's rules it applies those to every year.
    QTest::addColumn<QString>("onWindows");

    QTest::newRow("New York, winter") << "America/New_York" << qint64(1610712000) << QString();
    QTest::newRow("New York, summer") << "America/New_York" << qint64(1625140800) << QString();
    QTest::newRow("New York, the last even second of standard time in 2021")
        << "America/New_York" << qint64(1615705198) << QString();
    QTest::newRow("New York, the first second of daylight time in 2021")
        << "America/New_York" << qint64(1615705200) << QString();
    // Today's rules would still have daylight time on 4 November.
    QTest::newRow("New York, November 2006: standard time by that year's rules")
        << "America/New_York" << qint64(1162648800) << QString();
    QTest::newRow("New York, April 1985: before Windows' first rules")
        << "America/New_York" << qint64(482414400) << QStringLiteral("1985-04-15 08:00:00");
    QTest::newRow("Berlin, winter") << "Europe/Berlin" << qint64(1610712000) << QString();
    QTest::newRow("Berlin, summer") << "Europe/Berlin" << qint64(1625140800) << QString();
    QTest::newRow("Berlin, New Year's Eve in UTC, the next year there")
        << "Europe/Berlin" << qint64(1640993400) << QString();
    QTest::newRow("Berlin, October 1990: before Windows' first rules")
        << "Europe/Berlin" << qint64(656078400) << QStringLiteral("1990-10-16 14:00:00");
    QTest::newRow("London, summer") << "Europe/London" << qint64(1625140800) << QString();
    QTest::newRow("Sydney, its summer") << "Australia/Sydney" << qint64(1610712000) << QString();
    QTest::newRow("Sydney, its winter") << "Australia/Sydney" << qint64(1625140800) << QString();
    // Today's rules would still have daylight time on 28 March.
    QTest::newRow("Sydney, March 2007: standard time by that year's rules")
        << "Australia/Sydney" << qint64(1175083200) << QString();
    QTest::newRow("Tokyo, no daylight time") << "Asia/Tokyo" << qint64(1625140800) << QString();
}

// The MS-DOS time is the local time by the rules that held in the zone at
// the file's own instant, as the tz database has them: on Windows by
// Windows' own rules for its zone, which keep each year's where they
// changed, whatever TZ says (the packer's TZ is a tz database name there,
// which the C runtime would take for another zone).
void TestZipDir::localTimesByTheZonesRules()
{
    QFETCH(QString, zone);
    QFETCH(qint64, modified);
    QFETCH(QString, onWindows);
    TestDataDir data;
    const QString folder = data.makeDir("log");
    QVERIFY(setModified(data.writeFile("log/app.log", "line\n"), modified));
    const QString zip = data.path() + "/log.zip";
    QVERIFY(zipDirInZone(zone, folder, zip));

    QString expected = hostLocalTime(modified, zone);
#ifdef Q_OS_WIN
    if (!onWindows.isEmpty())
        expected = onWindows;
#endif
    QCOMPARE(dosDateTime(zip), expected);
}

void TestZipDir::tzOfTheProcess_data()
{
    QTest::addColumn<QByteArray>("tz");
    QTest::addColumn<QString>("zone");  // the zone POSIX reads it as

    QTest::newRow("in the C runtime's form") << QByteArray("JST-9") << "Asia/Tokyo";
    QTest::newRow("a tz database name") << QByteArray("America/New_York") << "America/New_York";
}

// TZ set in the packing process's own environment: on POSIX that is the
// zone, for brevak as for every program; on Windows a variable of the C
// runtime alone, which Windows' own zone, and with it brevak, does not
// follow.
void TestZipDir::tzOfTheProcess()
{
    QFETCH(QByteArray, tz);
    QFETCH(QString, zone);
    TestDataDir data;
    const QString folder = data.makeDir("log");
    const qint64 times[] = {1610712000, 1625140800};  // winter and summer
    QVERIFY(setModified(data.writeFile("log/a.log", "a\n"), times[0]));
    QVERIFY(setModified(data.writeFile("log/b.log", "b\n"), times[1]));
    const QString zip = data.path() + "/log.zip";
    bool packed;
    {
        TzVariable variable(tz);
        packed = Brevak().ZipDir(folder, zip, "", "", "");
    }
    QVERIFY(packed);

#ifdef Q_OS_WIN
    zone.clear();  // the zone of the machine, as Wine took it
#endif
    QCOMPARE(dosDateTime(zip, 0), hostLocalTime(times[0], zone));
    QCOMPARE(dosDateTime(zip, 1), hostLocalTime(times[1], zone));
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
    QVERIFY(setModified(file, modified));
    const QString zip = data.path() + "/log.zip";
    QVERIFY(zipDirInZone("America/New_York", folder, zip));
    QCOMPARE(ExternalCheck::zipMatchesFolder(zip, folder), QString());

    const QString unzipped = data.makeDir("unzip");
    const QString sevenZipped = data.makeDir("7z");
    QString log;
    QCOMPARE(ExternalCheck::run("env", {"TZ=Asia/Tokyo", "unzip", "-q", hostPath(zip), "-d", hostPath(unzipped)},
                                &log), 0);
    QCOMPARE(ExternalCheck::run("env", {"TZ=Asia/Tokyo", "7z", "x", "-bso0", "-o" + hostPath(sevenZipped),
                                        hostPath(zip)}, &log), 0);
    for (const QString& out : {unzipped, sevenZipped}) {
        const qint64 restored = QFileInfo(out + "/log/app.log").lastModified().toSecsSinceEpoch();
        QVERIFY2(restored == unpacked, qPrintable(QString("%1: %2").arg(out).arg(restored)));
    }
}

void TestZipDir::modesKept_data()
{
    QTest::addColumn<int>("mode");
#ifdef Q_OS_WIN
    // A Windows file is read-only or not: made up as these modes.
    QTest::newRow("0644") << 0644;
    QTest::newRow("0444: the read-only attribute") << 0444;
#else
    QTest::newRow("0755") << 0755;
    QTest::newRow("0644") << 0644;
    QTest::newRow("0600") << 0600;
    QTest::newRow("0444: read-only") << 0444;
    QTest::newRow("0400: read-only") << 0400;
#endif
}

// The external attributes are Info-ZIP's for the same file: the mode, made
// by Unix, and the MS-DOS read-only bit when the owner may not write; unzip
// and 7-Zip restore the mode. Info-ZIP's zip reads the file on the build
// machine, where Wine keeps the read-only attribute as a mode without write
// permission.
void TestZipDir::modesKept()
{
    QFETCH(int, mode);
    TestDataDir data;
    const QString folder = data.makeDir("log");
    const QString file = data.writeFile("log/app.log", sampleBytes(3000, 3));
    QFile::Permissions permissions;
    const QFile::Permission bits[] = {QFile::ExeOther, QFile::WriteOther, QFile::ReadOther,
                                      QFile::ExeGroup, QFile::WriteGroup, QFile::ReadGroup,
                                      QFile::ExeOwner, QFile::WriteOwner, QFile::ReadOwner};
    for (int i = 0; i < 9; ++i) {
        if (mode & (1 << i))
            permissions |= bits[i];
    }
    QVERIFY(QFile::setPermissions(file, permissions));
    const QString zip = data.path() + "/log.zip";
    QVERIFY(Brevak().ZipDir(folder, zip, "", "", ""));
    QCOMPARE(ExternalCheck::zipMatchesFolder(zip, folder), QString());

    const QString reference = data.path() + "/infozip.zip";
    QString log;
    QCOMPARE(ExternalCheck::run("sh", {"-c", "cd \"$0\" && zip -q \"$1\" log/app.log", hostPath(data.path()),
                                       hostPath(reference)}, &log), 0);
    const QJsonObject ours = zipInfo(zip)["entries"].toArray()[0].toObject();
    const QJsonObject infoZip = zipInfo(reference)["entries"].toArray()[0].toObject();
    const int regularFile = 0100000;
    QCOMPARE(ours["system"].toInt(), 3);
    QCOMPARE(ours["mode"].toInt(), regularFile | mode);
    QCOMPARE(ours["msdos"].toInt(), mode & 0200 ? 0 : 1);
    QCOMPARE(ours["mode"].toInt(), infoZip["mode"].toInt());
    QCOMPARE(ours["msdos"].toInt(), infoZip["msdos"].toInt());

    for (const QString& tool : {"unzip", "7z"}) {
        const QString out = data.makeDir("out-" + tool);
        const QStringList args = tool == "unzip" ? QStringList{"-q", hostPath(zip), "-d", hostPath(out)}
                                                 : QStringList{"x", "-bso0", "-o" + hostPath(out), hostPath(zip)};
        QCOMPARE(ExternalCheck::run(tool, args, &log), 0);
        QString restored;
        QCOMPARE(ExternalCheck::run("stat", {"-c", "%a", hostPath(out + "/log/app.log")}, &restored), 0);
        QCOMPARE(restored.trimmed().toInt(nullptr, 8), mode);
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
    QCOMPARE(ExternalCheck::run("gzip", {hostPath(backup)}, &log), 0);  // backup.db.gz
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

// A file far deeper than a path may be long: PATH_MAX (4096 bytes) on
// Linux; on Windows MAX_PATH (260 characters), and in names outside the
// ANSI code page, which Wine keeps within Linux's PATH_MAX.
void TestZipDir::longPathsPacked()
{
    TestDataDir data;
    const QString folder = data.makeDir("log");
    QStringList parts;
#ifdef Q_OS_WIN
    for (int i = 0; i < 8; ++i)
        parts << QString::number(i) + QString(40, QChar(0x6DF1));  // 深
    parts << QString::fromUtf8("深处.log");
    data.writeFile("log/" + parts.join('/'), "far down\n");
    QVERIFY((folder + "/" + parts.join('/')).size() > 300);
#else
    QList<QByteArray> raw;
    for (int i = 0; i < 25; ++i)
        raw << QByteArray::number(i).rightJustified(2, '0') + QByteArray(198, 'd');
    raw << "deep.log";
    const RawFile deep(QFile::encodeName(folder), raw, "far down\n");
    QVERIFY(deep.isValid());
    QVERIFY(raw.join('/').size() >= 5000);
    for (const QByteArray& part : raw)
        parts << QString::fromUtf8(part);
#endif
    data.writeFile("log/top.log", "near\n");
    const QString zip = data.path() + "/log.zip";

    QVERIFY(Brevak().ZipDir(folder, zip, "", "", ""));
    QCOMPARE(ExternalCheck::zipMatchesFolder(zip, folder), QString());
    QCOMPARE(ExternalCheck::entryNames(zip), (QStringList{"log/" + parts.join('/'), "log/top.log"}));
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

// The links are made on the build machine: under Wine a link to a folder is
// a reparse point, as junctions and Windows' own links are. A link to a
// file Wine shows as the file itself, and Windows' own can't be made under
// Wine 8, so on Windows only folder links are made.
void TestZipDir::symbolicLinksNotFollowed()
{
    TestDataDir data;
    const QString folder = data.makeDir("log");
    data.writeFile("log/real.txt", "real");
    const QString secret = data.writeFile("private/secret.txt", "secret");
    data.makeDir("log/sub");
    struct Link {
        QString name;
        QString target;
        bool toFolder;
    };
    const Link links[] = {{"to-secret", hostPath(secret), false},
                          {"to-private", hostPath(data.path() + "/private"), true},
                          {"loop-a", "loop-b", false},
                          {"loop-b", "loop-a", false},
                          {"sub/up", "..", true}};
    for (const Link& link : links) {
#ifdef Q_OS_WIN
        if (!link.toFolder)
            continue;
#endif
        QCOMPARE(ExternalCheck::run("ln", {"-s", link.target, hostPath(folder + "/" + link.name)}), 0);
    }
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
    // Its folder does not hold nothing: it gets no entry of an empty folder.
    QTest::newRow("all that a subfolder holds") << "only/inner";
}

// Unreadable as each platform makes it: mode 000 on POSIX, another process
// holding it open sharing nothing on Windows.
void TestZipDir::unreadableItemLeftOut()
{
    QFETCH(QString, locked);
    TestDataDir data;
    const QString folder = data.makeDir("log");
    data.writeFile("log/a.txt", sampleBytes(3000, 1));
    data.writeFile("log/b.txt", sampleBytes(3000, 2));
    data.writeFile("log/sub/c.txt", sampleBytes(3000, 3));
    data.writeFile("log/only/inner/d.txt", sampleBytes(3000, 4));
    data.writeFile("log/z.txt", sampleBytes(3000, 5));
    const QString zip = data.path() + "/log.zip";

    bool result;
    {
        const Unreadable unreadable(folder + "/" + locked);
        QVERIFY(unreadable.isValid());
        result = Brevak().ZipDir(folder, zip, "", "", "");
    }
    QVERIFY(!result);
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
#ifdef Q_OS_WIN
    QSKIP("Windows limits no file's size: brevak_windows_faults fills a volume instead");
#else
    TestDataDir data;
    const QString folder = data.makeDir("log");
    data.writeFile("log/a.txt", "a");
    const QString zip = data.path() + "/log.zip";
    Brevak brevak;
    QVERIFY(brevak.ZipDir(folder, zip, "", "", ""));
    const QByteArray earlier = readBytes(zip);

    // Grow the folder past what the process may write.
    data.writeFile("log/big.bin", sampleBytes(3 << 20, 9));
    bool result;
    {
        FileSizeLimit limit(1 << 20);
        QVERIFY(limit.isValid());
        result = brevak.ZipDir(folder, zip, "", "", "");
    }
    QVERIFY(!result);
    QCOMPARE(readBytes(zip), earlier);
    QCOMPARE(namesIn(data.path()), (QStringList{"log", "log.zip"}));

    // Nothing of the failed call is left in the works of the object, whose
    // workers it shared: the object packs the folder whole now.
    QVERIFY(brevak.ZipDir(folder, zip, "", "", ""));
    QCOMPARE(ExternalCheck::zipMatchesFolder(zip, folder), QString());
#endif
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
