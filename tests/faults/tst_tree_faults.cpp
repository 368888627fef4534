// Folders that are awkward to walk: links that loop or lead out of the
// folder, files that change while they are packed, a great many files,
// trees thousands of folders deep, and names that Linux allows but few
// tools expect; and a link that another process keeps planting where a
// folder's archive would be named in the data directory.
#include "packingfaults.h"

#include "common/addresssanitizer.h"
#include "common/externalcheck.h"
#include "common/heavycases.h"
#include "common/testdatadir.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace PackingFaults;

namespace {

// Qt can't name files whose names are not UTF-8, so it can't remove them
// either: this removes a folder tree by its bytes when it goes out of scope.
struct RawTreeRemover {
    QByteArray root;
    ~RawTreeRemover()
    {
        nftw(root.constData(),
             [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }
};

}

class TreeFaultsTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void linksAreNotFollowed_data();
    void linksAreNotFollowed();
    void topFolderLinkIsFollowed_data();
    void topFolderLinkIsFollowed();
    void linkPlantedAtFolderArchiveName_data();
    void linkPlantedAtFolderArchiveName();
    void fileChangesWhilePacked_data();
    void fileChangesWhilePacked();
    void hundredThousandFiles();
    void manyEntriesInBoundedMemory();
    void deepTree_data();
    void deepTree();
    void awkwardNames();

private:
    static bool writeRaw(const QByteArray& path, const QByteArray& content);
    static bool writeRawAt(int folder, const char* name, const QByteArray& content);
    static bool makeDeepTree(const QByteArray& top, int levels);
    static QByteArray makeRawLogFolder(const TestDataDir& data);
    static QString packHere(const TestDataDir& data, bool byRawNames);
};

bool TreeFaultsTest::writeRaw(const QByteArray& path, const QByteArray& content)
{
    return writeRawAt(AT_FDCWD, path.constData(), content);
}

bool TreeFaultsTest::writeRawAt(int folder, const char* name, const QByteArray& content)
{
    const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && written;
}

// A chain of `levels` folders named "d" below `top`, each beside a file
// f.log, which the walk meets after the folder: it must open each folder
// again once it is back from the depths.
bool TreeFaultsTest::makeDeepTree(const QByteArray& top, int levels)
{
    int folder = ::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels && folder >= 0; ++i) {
        const int below = writeRawAt(folder, "f.log", "level " + QByteArray::number(i) + "\n")
                                  && ::mkdirat(folder, "d", 0755) == 0
                              ? ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                              : -1;
        ::close(folder);
        folder = below;
    }
    const bool made = folder >= 0 && writeRawAt(folder, "end.log", "the bottom\n");
    if (folder >= 0)
        ::close(folder);
    return made;
}

// A small database folder and an empty log folder, named by its bytes.
QByteArray TreeFaultsTest::makeRawLogFolder(const TestDataDir& data)
{
    data.writeFile("database/app.db", "database\n");
    return QFile::encodeName(data.makeDir("log"));
}

// Empty when ZipLogs succeeds without a signal, log and database are in the
// archive as they stand, and nothing else is left; otherwise what is wrong.
QString TreeFaultsTest::packHere(const TestDataDir& data, bool byRawNames)
{
    const Outcome outcome = zipLogsHere();
    if (!outcome.result || !outcome.messages.isEmpty() || outcome.uploads != 0)
        return QStringLiteral("ZipLogs failed: ") + outcome.messages.join(' ');
    const QString archive = data.path() + "/log_upload.zip";
    QString problem = byRawNames
        ? rawMatch(archive, "log.zip", data.path() + "/log")
        : ExternalCheck::uploadArchiveMatches(archive, data.path(), {"log.zip", "database.zip"});
    if (problem.isEmpty())
        problem = leftoversProblem(data.path(), QByteArray());
    return problem;
}

void TreeFaultsTest::init()
{
    if (HeavyCaseRunsApart())
        QSKIP("a heavy case: ctest runs it as faults_tree_heavy");
}

void TreeFaultsTest::linksAreNotFollowed_data()
{
    // Link name below log, and its target: "@" stands for a folder outside
    // the data directory that holds secret.txt.
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("targets");
    QTest::newRow("loop to its own folder") << QStringList{"loop"} << QStringList{"."};
    QTest::newRow("loop to a parent") << QStringList{"sub/up"} << QStringList{".."};
    QTest::newRow("two links to each other") << QStringList{"a", "b"} << QStringList{"b", "a"};
    QTest::newRow("folder outside") << QStringList{"out"} << QStringList{"@"};
    QTest::newRow("file outside") << QStringList{"out.txt"} << QStringList{"@/secret.txt"};
    QTest::newRow("data directory") << QStringList{"sub/home"} << QStringList{"../.."};
    QTest::newRow("dangling") << QStringList{"gone"} << QStringList{"nowhere"};
}

void TreeFaultsTest::linksAreNotFollowed()
{
    QFETCH(QStringList, links);
    QFETCH(QStringList, targets);
    TestDataDir data;
    QTemporaryDir outside;
    QVERIFY(data.isValid() && outside.isValid());
    data.writeFile("log/app.log", "log\n");
    data.writeFile("log/sub/inner.log", "inner\n");
    data.writeFile("database/app.db", "database\n");
    QFile secret(outside.filePath("secret.txt"));
    QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write("outside\n") == 8);
    secret.close();
    for (int i = 0; i < links.size(); ++i) {
        QString target = targets.at(i);
        target.replace('@', outside.path());
        const QByteArray link = QFile::encodeName(data.path() + "/log/" + links.at(i));
        QVERIFY(::symlink(QFile::encodeName(target).constData(), link.constData()) == 0);
    }

    // The reader leaves links out of what it expects, so a followed link
    // shows as extra entries.
    const QString problem = packHere(data, false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TreeFaultsTest::topFolderLinkIsFollowed_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("log") << "log";
    QTest::newRow("database") << "database";
    QTest::newRow("dump") << "dump";
}

// An application may keep a data folder elsewhere (another disk) and link
// it into place: the link it made is followed, links inside never are.
void TreeFaultsTest::topFolderLinkIsFollowed()
{
    QFETCH(QString, folder);
    TestDataDir data;
    QTemporaryDir elsewhere;
    QVERIFY(data.isValid() && elsewhere.isValid());
    for (const char* name : {"log", "database", "dump"})
        data.writeFile(QString(name) + "/" + name + ".txt", "kept in place\n");
    QVERIFY(QDir(data.path() + "/" + folder).removeRecursively());
    const QString target = elsewhere.filePath("kept-elsewhere");
    QVERIFY(QDir().mkpath(target + "/sub"));
    writeRandom(target + "/sub/big.bin", 3 << 20, 7);
    QFile secret(elsewhere.filePath("secret.txt"));
    QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write("outside\n") == 8);
    secret.close();
    QVERIFY(::symlink("../secret.txt", QFile::encodeName(target + "/sub/secret.txt").constData()) == 0);
    QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(data.path() + "/" + folder).constData())
            == 0);

    const Outcome outcome = zipLogsHere();
    QVERIFY(outcome.result);
    QCOMPARE(outcome.messages, QStringList());
    // The reader follows the top link as the packer does, and leaves the
    // link inside out of what it expects.
    const QString problem = ExternalCheck::uploadArchiveMatches(data.path() + "/log_upload.zip", data.path(),
                                                                {"log.zip", "database.zip", "dump.zip"});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TreeFaultsTest::linkPlantedAtFolderArchiveName_data()
{
    QTest::addColumn<QString>("planted");  // the folder whose archive's name the link takes
    QTest::addColumn<bool>("withDump");
    for (const char* folder : {"log", "database", "dump"}) {
        for (const bool withDump : {true, false}) {
            const QString row = QString(folder) + ".zip, " + (withDump ? "with dump" : "no dump folder");
            QTest::newRow(qPrintable(row)) << QString(folder) << withDump;
        }
    }
}

// Each folder's archive goes straight into the upload archive: nothing is
// written at DATADIR/<folder>.zip, nor read back from there, so a link that
// another process keeps putting there all through the call is never joined
// and nothing is written through it.
void TreeFaultsTest::linkPlantedAtFolderArchiveName()
{
    QFETCH(QString, planted);
    QFETCH(bool, withDump);
    TestDataDir data;
    QTemporaryDir outside;
    QVERIFY(data.isValid() && outside.isValid());
    // Large enough for the call to last while the link is made many times.
    data.writeFile("log/app.log", "log\n");
    writeRandom(data.path() + "/log/big.bin", 3 << 20, 11);
    writeRandom(data.path() + "/database/app.db", 2 << 20, 12);
    QStringList inner{"log.zip", "database.zip"};
    if (withDump) {
        writeRandom(data.path() + "/dump/crash.dmp", 2 << 20, 13);
        inner << "dump.zip";
    }
    // Whole, and named as that folder's archive would be: any reader takes it.
    const QString target = outside.filePath(planted + ".zip");
    QVERIFY(writeZip(target, planted + "/planted.txt", "from outside the data directory\n"));
    const QByteArray targetBytes = readAll(target);
    const QString link = data.path() + "/" + planted + ".zip";
    const QString archive = data.path() + "/log_upload.zip";

    for (int round = 0; round < 3; ++round) {
        LinkPlanter planter(link, target);
        QString why;
        QVERIFY2(planter.start(&why), qPrintable(why));
        const Outcome outcome = zipLogsHere();
        const int made = planter.stop();
        QVERIFY2(made > 0, "plant_link.py failed");
        QVERIFY(outcome.result);
        QCOMPARE(outcome.messages, QStringList());
        QCOMPARE(outcome.uploads, 0);
        const QString problem = ExternalCheck::uploadArchiveMatches(archive, data.path(), inner);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(readAll(target), targetBytes);
        // The link is the helper's: gone, the data directory holds nothing
        // of the packer's.
        QVERIFY(QFile::remove(link));
        const QString leftovers = leftoversProblem(data.path(), QByteArray());
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers));
    }
}

void TreeFaultsTest::fileChangesWhilePacked_data()
{
    // The packer opens `watched`; at that moment `changed` is cut down or
    // deleted.
    QTest::addColumn<QString>("watched");
    QTest::addColumn<QString>("changed");
    QTest::addColumn<QString>("change");
    QTest::newRow("truncated while read") << "big.bin" << "big.bin" << "truncate";
    QTest::newRow("deleted while read") << "big.bin" << "big.bin" << "delete";
    QTest::newRow("deleted before it is read") << "big.bin" << "zz-later.log" << "delete";
}

void TreeFaultsTest::fileChangesWhilePacked()
{
    QFETCH(QString, watched);
    QFETCH(QString, changed);
    QFETCH(QString, change);
    TestDataDir data;
    QTemporaryDir originals;
    QVERIFY(data.isValid() && originals.isValid());
    data.writeFile("log/app.log", "log\n");
    data.writeFile("log/zz-later.log", "packed after big.bin\n");
    data.writeFile("database/app.db", "database\n");
    // Big enough to be still in reading when the change comes.
    writeRandom(data.path() + "/log/big.bin", 16 << 20, 5);
    const QString changedPath = data.path() + "/log/" + changed;
    const QString original = originals.filePath(changed);
    QVERIFY(QFile::copy(changedPath, original));
    const QString action = change == "truncate" ? "truncate:" + changedPath + ":1000" : "delete:" + changedPath;

    // The change races the packer; a packing that was done before the
    // watch saw the file open changed nothing, and is tried again.
    Outcome outcome;
    for (int attempt = 0; attempt < 3 && !outcome.acted; ++attempt)
        outcome = zipLogsInChild(data.path(), {"--when-open", data.path() + "/log/" + watched, "--do", action});
    QVERIFY2(outcome.kind == Outcome::Finished, qPrintable(outcome.output));
    QVERIFY2(outcome.acted, "the change was not made while packing");
    QVERIFY(outcome.result);
    QCOMPARE(outcome.messages, QStringList());

    QStringList extra;
    if (change == "truncate") {
        // What was read before the cut, and no more than the file held.
        extra << "--prefix" << changed << original;
    } else if (changed == watched) {
        // An open file that is deleted stays readable to the end.
        QVERIFY(QFile::copy(original, changedPath));
    }
    QString problem = rawMatch(data.path() + "/log_upload.zip", "log.zip", data.path() + "/log", extra);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = leftoversProblem(data.path(), QByteArray());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TreeFaultsTest::hundredThousandFiles()
{
    TestDataDir data;
    QVERIFY(data.isValid());
    const QByteArray log = makeRawLogFolder(data);
    for (int folder = 0; folder < 100; ++folder) {
        const QByteArray dir = log + "/d" + QByteArray::number(folder);
        QVERIFY(::mkdir(dir.constData(), 0755) == 0);
        for (int i = 0; i < 1000; ++i) {
            const QByteArray n = QByteArray::number(folder * 1000 + i);
            QVERIFY(writeRaw(dir + "/f" + n + ".log", n + "\n"));
        }
    }

    const QString problem = packHere(data, false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// Of 200,000 entries with names of 212 bytes each takes 267 bytes in the
// central directory and, while its folder is walked, 225 in the listing:
// about 490 in all. It once took about 1,050 (bench/README.md). The bound
// leaves room for what the allocator and the queue of pieces keep.
void TreeFaultsTest::manyEntriesInBoundedMemory()
{
    TestDataDir data;
    QVERIFY(data.isValid());
    const QByteArray log = makeRawLogFolder(data);
    const Outcome few = zipLogsMeasured(data.path(), {"--workers", "1"});
    QVERIFY2(few.kind == Outcome::Finished && few.result, qPrintable(few.output));
    QVERIFY(few.peakMemory > 0);

    const int entries = 200000;
    const int folder = ::open(log.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    bool written = true;
    for (int i = 0; i < entries && written; ++i)
        written = writeRawAt(folder, (QByteArray::number(i).rightJustified(8, '0') + QByteArray(200, 'x')).constData(),
                             QByteArray());
    ::close(folder);
    QVERIFY(written);
    const Outcome many = zipLogsMeasured(data.path(), {"--workers", "1"});
    QVERIFY2(many.kind == Outcome::Finished && many.result, qPrintable(many.output));
    QCOMPARE(many.messages, QStringList());
    const QString problem = packHere(data, false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    const qint64 perEntry = (many.peakMemory - few.peakMemory) / entries;
    qInfo("peak memory: %lld MiB for the few, %lld MiB for %d entries: %lld bytes each",
          few.peakMemory >> 20, many.peakMemory >> 20, entries, perEntry);
#ifndef UNDER_ADDRESS_SANITIZER
    QVERIFY2(perEntry <= 640, qPrintable(QString::number(perEntry)));
#endif
}

void TreeFaultsTest::deepTree_data()
{
    QTest::addColumn<QString>("descriptors");
    QTest::addColumn<bool>("joined");
    // Far fewer than the tree is deep: the walk holds few folders open.
    QTest::newRow("2,000 levels, 256 descriptors") << "256" << true;
    // Too few even for those: the call fails, rather than leave out what
    // it could not open.
    QTest::newRow("2,000 levels, 16 descriptors") << "16" << false;
}

void TreeFaultsTest::deepTree()
{
    QFETCH(QString, descriptors);
    QFETCH(bool, joined);
#ifdef UNDER_ADDRESS_SANITIZER
    // The sanitizers' own checks open descriptors (UBSan's tests whether
    // memory can be read through a pipe), and report a fault when none is
    // left.
    if (!joined)
        QSKIP("the sanitizers need descriptors of their own");
#endif
    TestDataDir data;
    QVERIFY(data.isValid());
    data.writeFile("log/app.log", "first packing\n");
    data.writeFile("database/app.db", "database\n");
    QVERIFY(zipLogsHere().result);
    const QByteArray earlier = readAll(data.path() + "/log_upload.zip");
    const RawTreeRemover remover{QFile::encodeName(data.path() + "/log/d")};
    QVERIFY(makeDeepTree(QFile::encodeName(data.path() + "/log"), 2000));

    const Outcome outcome = zipLogsInChild(data.path(), {"--descriptors", descriptors});
    const QString problem = settledProblem(outcome, data.path(), {"log.zip", "database.zip"}, earlier);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(outcome.result, joined);
}

void TreeFaultsTest::awkwardNames()
{
    TestDataDir data;
    QVERIFY(data.isValid());
    const QByteArray log = makeRawLogFolder(data);
    const RawTreeRemover remover{log};
    const QByteArray odd("odd\n\\\xfe");
    QVERIFY(::mkdir((log + "/" + odd).constData(), 0755) == 0);
    const QList<QByteArray> names{
        "new\nline.log", "back\\slash.log", "\\", "..\\..\\escape.log", "\xff\xfe\x80.bin",
        "half-\xe6\x97.log", "utf8-\xe6\x97\xa5\xe5\xbf\x97.log", " lead and trail ", "tab\there",
        odd + "/inner\r\n.log", "\x1b[31mred"};
    for (const QByteArray& name : names)
        QVERIFY2(writeRaw(log + "/" + name, "content of " + name), name.constData());

    const QString problem = packHere(data, true);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

QTEST_GUILESS_MAIN(TreeFaultsTest)
#include "tst_tree_faults.moc"
