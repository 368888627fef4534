// ZipDirArchives: folders packed in one pass into the entries of one
// archive, each the archive that ZipDir writes of that folder, byte for
// byte; the folders that may be missing, the failures that leave the
// target as it was, and the temporaries that a killed call leaves.
#include "brevak/brevak.h"
#include "brevaktestsupport.h"
#include "common/externalcheck.h"
#include "common/testdatadir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestZipDirArchives : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void archivesAsZipDirWritesThem_data();
    void archivesAsZipDirWritesThem();
    void failureKeepsTarget_data();
    void failureKeepsTarget();
    void removesWhatKilledCallsLeft();
};

namespace {

const QStringList folderNames{"log", "database", "dump"};

}

void TestZipDirArchives::cleanup()
{
    qunsetenv("BREVAK_THREADS");
}

void TestZipDirArchives::archivesAsZipDirWritesThem_data()
{
    QTest::addColumn<QByteArray>("threads");
    QTest::addColumn<QString>("change");  // to the data before the call
    for (const QByteArray threads : {"1", "3", "16"})
        QTest::addRow("%s threads", threads.constData()) << threads << QString();
    QTest::newRow("an optional folder missing") << QByteArray("3") << "no dump";
    QTest::newRow("an optional folder that is a file") << QByteArray("3") << "dump a file";
    QTest::newRow("an empty folder") << QByteArray("3") << "empty database";
    QTest::newRow("a file that can't be read") << QByteArray("3") << "unreadable";
}

// Each entry is the archive ZipDir writes of its folder, read back by the
// independent readers (the outer archive's entries as files of their own),
// stored, and with room for sizes past 4 GiB; a file that ZipDir leaves
// out is left out here too without failing the call; nothing is left
// beside the target.
void TestZipDirArchives::archivesAsZipDirWritesThem()
{
    QFETCH(QByteArray, threads);
    QFETCH(QString, change);
    TestDataDir data;
    fillDataFolders(data);
    if (change == "no dump" || change == "dump a file")
        QVERIFY(QDir(data.path() + "/dump").removeRecursively());
    if (change == "dump a file")
        data.writeFile("dump", "not a folder");
    if (change == "empty database") {
        QVERIFY(QDir(data.path() + "/database").removeRecursively());
        data.makeDir("database");
    }
    std::unique_ptr<Unreadable> unreadable;
    if (change == "unreadable") {
        unreadable = std::make_unique<Unreadable>(data.path() + "/log/small/7.log");
        QVERIFY(unreadable->isValid());
    }
    const bool withDump = QFileInfo(data.path() + "/dump").isDir();

    // What ZipDir writes of each, kept outside the data directory.
    QTemporaryDir alone;
    QVERIFY(alone.isValid());
    QStringList inner;
    for (const QString& name : folderNames) {
        if (name == "dump" && !withDump)
            continue;
        const bool complete = Brevak().ZipDir(data.path() + "/" + name, alone.filePath(name + ".zip"), "", "", "");
        QCOMPARE(complete, !(change == "unreadable" && name == "log"));
        inner << name + ".zip";
    }

    qputenv("BREVAK_THREADS", threads);
    const QStringList before = namesIn(data.path());
    const QString target = data.path() + "/log_upload.zip";
    QVERIFY(Brevak().ZipDirArchives(dataFolders(data.path()), target, ""));
    unreadable.reset();

    QStringList after = before + QStringList{"log_upload.zip"};
    after.sort();
    QStringList names = namesIn(data.path());
    names.sort();
    QCOMPARE(names, after);
    const QJsonArray entries = zipInfo(target)["entries"].toArray();
    QCOMPARE(entries.size(), inner.size());
    for (int i = 0; i < inner.size(); ++i) {
        const QJsonObject entry = entries[i].toObject();
        QCOMPARE(entry["name"].toString(), inner[i]);
        QCOMPARE(entry["method"].toInt(), 0);
        QCOMPARE(entry["mode"].toInt(), 0100644);
        QVERIFY(entry["zip64"].toBool());
        QCOMPARE(entryMatchesFile(target, inner[i], alone.filePath(inner[i])), QString());
    }
    if (change != "unreadable")
        QCOMPARE(ExternalCheck::uploadArchiveMatches(target, data.path(), inner), QString());
}

void TestZipDirArchives::failureKeepsTarget_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("a folder that must be there missing") << "no database";
    QTest::newRow("a folder at the target") << "target folder";
    QTest::newRow("an entry name with ..") << "unsafe name";
    QTest::newRow("an entry name twice") << "same name";
#ifndef Q_OS_WIN
    QTest::newRow("a write failing") << "write error";
#endif
}

// A call that fails writes nothing: an archive that stood at the target
// is as it was, and no temporary file is left beside it.
void TestZipDirArchives::failureKeepsTarget()
{
    QFETCH(QString, fault);
    TestDataDir data;
    fillDataFolders(data);
    QString target = data.path() + "/log_upload.zip";
    const QByteArray earlier = "an earlier archive";
    data.writeFile("log_upload.zip", earlier);
    QList<BrevakFolder> folders = dataFolders(data.path());
    if (fault == "no database")
        QVERIFY(QDir(data.path() + "/database").removeRecursively());
    else if (fault == "target folder")
        target = data.makeDir("other.zip");
    else if (fault == "unsafe name")
        folders[1].entryName = "../database.zip";
    else if (fault == "same name")
        folders[2].entryName = folders[0].entryName;
    const QStringList before = namesIn(data.path());

    bool result;
    {
#ifndef Q_OS_WIN
        // Past the folder archives' first pieces.
        FileSizeLimit limit(fault == "write error" ? qint64(3) << 20 : qint64(1) << 40);
        QVERIFY(limit.isValid());
#endif
        result = Brevak().ZipDirArchives(folders, target, "");
    }
    QVERIFY(!result);
    QCOMPARE(namesIn(data.path()), before);
    QCOMPARE(readBytes(data.path() + "/log_upload.zip"), earlier);
}

// What calls that were killed left beside the target goes; anything else
// that stands there, also of a like name, stays.
void TestZipDirArchives::removesWhatKilledCallsLeft()
{
    TestDataDir data;
    const QStringList left{"log_upload.zip.a1B2c3.partial", "log_upload.zip.ZZZZZZ.partial"};
    const QStringList kept{"log_upload.zip", "log_upload.zip.lock", "log_upload.zip.a1B2c.partial",
                           "log_upload.zip.a1B2c3", "log_upload.zip.a1-2c3.partial", "other.zip.a1B2c3.partial",
                           "log_upload.zip.a1B2c3.partial.txt"};
    for (const QString& name : left + kept)
        data.writeFile(name, "x");
    data.makeDir("log_upload.zip.b1B2c3.partial");  // not a file: not one of them

    Brevak::RemoveTemporaries(data.path() + "/log_upload.zip");
    QStringList expected = kept + QStringList{"log_upload.zip.b1B2c3.partial"};
    expected.sort();
    QStringList names = namesIn(data.path());
    names.sort();
    QCOMPARE(names, expected);
}

QTEST_GUILESS_MAIN(TestZipDirArchives)
#include "tst_zipdirarchives.moc"
