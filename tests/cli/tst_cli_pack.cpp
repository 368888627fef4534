// `logupload pack`: which data directory it uses, what it reports about the
// packing, and how a failure is told. Archives are read back by the strict
// readers and Python's zipfile (common/zipcheck.py).
#include "cliprocess.h"
#include "common/buildmachine.h"
#include "common/externalcheck.h"
#include "common/testdatadir.h"
#ifdef Q_OS_WIN
#include "common/heldfile.h"
#else
#include "common/rawfile.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

class CliPackTest : public QObject
{
    Q_OBJECT
private slots:
    void dataDirectoryFollowsNamesAndXdg_data();
    void dataDirectoryFollowsNamesAndXdg();
    void reportsWhatWasPacked_data();
    void reportsWhatWasPacked();
    void countsWhatIsPacked();
    void failureIsExplained_data();
    void failureIsExplained();

private:
    static void writeFile(const QString& path, const QByteArray& content);
};

void CliPackTest::writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
}

void CliPackTest::dataDirectoryFollowsNamesAndXdg_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("below"); // the data directory below XDG_DATA_HOME
    QTest::addColumn<bool>("xdgUnset");  // then below $HOME/.local/share

    QTest::newRow("organization and application") << QStringList{"--org", "Acme", "--app", "Viewer"}
                                                  << "Acme/Viewer" << false;
    QTest::newRow("application alone") << QStringList{"--app", "Viewer"} << "Viewer" << false;
    QTest::newRow("neither: logupload, whatever the program is called") << QStringList{} << "logupload" << false;
    QTest::newRow("non-ASCII names") << QStringList{"--org", "Ünïcode Co", "--app", "查看器"}
                                     << "Ünïcode Co/查看器" << false;
    QTest::newRow("no XDG_DATA_HOME") << QStringList{"--org", "Acme", "--app", "Viewer"} << "Acme/Viewer" << true;
}

void CliPackTest::dataDirectoryFollowsNamesAndXdg()
{
    QFETCH(QStringList, names);
    QFETCH(QString, below);
    QFETCH(bool, xdgUnset);
#ifdef Q_OS_WIN
    QSKIP("XDG_DATA_HOME and $HOME/.local/share are Linux's: Qt asks Windows for AppData\\Local");
#endif

    TestDataDir data;
    QVERIFY(data.isValid());
    QTemporaryDir home;
    QMap<QString, QString> env;
    if (xdgUnset)
        env = {{QStringLiteral("XDG_DATA_HOME"), QString()}, {QStringLiteral("HOME"), home.path()}};
    const QString expected = (xdgUnset ? home.path() + "/.local/share" : qEnvironmentVariable("XDG_DATA_HOME"))
                             + "/" + below;
    writeFile(expected + "/log/app.log", "log line\n");
    writeFile(expected + "/database/app.db", "rows");

    const CliResult human = RunCli(names + QStringList{"pack"}, env);
    QCOMPARE(human.exitCode, 0);
    QVERIFY2(human.out.startsWith("Data directory: " + expected + "\n"), qPrintable(human.out));
    const QString failure = ExternalCheck::uploadArchiveMatches(expected + "/log_upload.zip", expected,
                                                                {"log.zip", "database.zip"});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    const CliResult json = RunCli(names + QStringList{"pack", "--json"}, env);
    QCOMPARE(json.exitCode, 0);
    QCOMPARE(json.json().value("dataDirectory").toString(), expected);
}

void CliPackTest::reportsWhatWasPacked_data()
{
    QTest::addColumn<bool>("withDump");
    QTest::newRow("all three folders") << true;
    QTest::newRow("no dump folder") << false;
}

void CliPackTest::reportsWhatWasPacked()
{
    QFETCH(bool, withDump);

    TestDataDir data;
    QVERIFY(data.isValid());
    // 3 files, 1027 bytes, one of them hidden and one in a subfolder.
    data.writeFile(QStringLiteral("log/a.log"), QByteArray(1000, 'a'));
    data.writeFile(QStringLiteral("log/2026-12/b.log"), QByteArray(24, 'b'));
    data.writeFile(QStringLiteral("log/.hidden"), "hid");
    data.makeDir(QStringLiteral("log/empty"));
    data.writeFile(QStringLiteral("database/app.db"), QByteArray(5000, 'd'));
    if (withDump)
        data.writeFile(QStringLiteral("dump/crash.dmp"), QByteArray(70000, '\0'));
    const QString archive = data.path() + "/log_upload.zip";

    const CliResult human = RunCli(TestAppArgs() + QStringList{"pack"});
    QCOMPARE(human.exitCode, 0);
    QVERIFY2(human.err.isEmpty(), qPrintable(human.err));
    // What the archive holds, once it is written.
    const QStringList lines = human.out.split('\n');
    QCOMPARE(lines.size(), 6); // five lines and the end of the last
    QVERIFY2(QRegularExpression("^Packed " + QRegularExpression::escape(archive)
                                + R"( \(\d+(\.\d)? (bytes|KiB)\) in \d+\.\d{3} s$)")
                 .match(lines.at(1))
                 .hasMatch(),
             qPrintable(lines.at(1)));
    QCOMPARE(lines.at(2), QStringLiteral("  log       3 files     1.0 KiB"));
    QCOMPARE(lines.at(3), QStringLiteral("  database  1 file      4.9 KiB"));
    QCOMPARE(lines.at(4), withDump ? QStringLiteral("  dump      1 file      68.4 KiB")
                                   : QStringLiteral("  dump      not present"));
    QStringList inner{"log.zip", "database.zip"};
    if (withDump)
        inner << QStringLiteral("dump.zip");
    const QString failure = ExternalCheck::uploadArchiveMatches(archive, data.path(), inner);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    const CliResult json = RunCli(TestAppArgs() + QStringList{"pack", "--json"});
    QCOMPARE(json.exitCode, 0);
    const QJsonObject root = json.json();
    QCOMPARE(root.value("command").toString(), QStringLiteral("pack"));
    QCOMPARE(root.value("ok").toBool(), true);
    QVERIFY(!root.contains("upload"));
    const QJsonObject pack = root.value("pack").toObject();
    QCOMPARE(pack.value("ok").toBool(), true);
    QCOMPARE(pack.value("archive").toString(), archive);
    QCOMPARE(qint64(pack.value("archiveBytes").toDouble()), QFileInfo(archive).size());
    QVERIFY(pack.value("seconds").toDouble() > 0);
    QCOMPARE(pack.value("result").toObject().value("code").toString(), QStringLiteral("Success"));
    const QJsonArray folders = pack.value("folders").toArray();
    QCOMPARE(folders.size(), 3);
    const struct {
        const char* name;
        bool present;
        int files;
        int bytes;
    } want[] = {{"log", true, 3, 1027}, {"database", true, 1, 5000}, {"dump", withDump, withDump, withDump * 70000}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject folder = folders.at(i).toObject();
        QCOMPARE(folder.value("name").toString(), QString::fromLatin1(want[i].name));
        QCOMPARE(folder.value("present").toBool(), want[i].present);
        QCOMPARE(folder.value("files").toInt(), want[i].files);
        QCOMPARE(folder.value("bytes").toInt(), want[i].bytes);
    }
}

namespace {

// The entry names of a folder archive that the upload archive at `archive`
// holds, as an independent reader sees them.
QStringList InnerEntryNames(const QString& archive, const QString& inner, const QString& scratch)
{
    const int status = ExternalCheck::run("sh", {"-c", "unzip -p \"$0\" \"$1\" > \"$2\"", hostPath(archive), inner,
                                                 hostPath(scratch)});
    return status == 0 ? ExternalCheck::entryNames(scratch) : QStringList{"unzip failed"};
}

}

#ifdef Q_OS_WIN
// Names that a Win32 path can't hold (a device's name, a trailing dot or
// space) are packed as they are; a file that another program holds without
// sharing its reading is left out. The counts are what log.zip holds.
void CliPackTest::countsWhatIsPacked()
{
    TestDataDir data;
    QVERIFY(data.isValid());
    const QString log = data.makeDir(QStringLiteral("log"));
    for (const QString& name : {"CON", "name.", "space ", "plain.log"}) {
        // Only a \\?\ path takes such a name whole.
        const QString path = "\\\\?\\" + QDir::toNativeSeparators(log) + "\\" + name;
        const HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY2(file != INVALID_HANDLE_VALUE, qPrintable(path));
        DWORD written = 0;
        QVERIFY(WriteFile(file, "12345", 5, &written, nullptr) && written == 5);
        CloseHandle(file);
    }
    data.writeFile(QStringLiteral("log/held.log"), "held\n");
    const HeldFile held(log + "/held.log", QStringLiteral("exclusive"));
    QVERIFY2(held.isHeld(), qPrintable(held.errorString()));
    data.writeFile(QStringLiteral("database/app.db"), "rows");

    const CliResult json = RunCli(TestAppArgs() + QStringList{"pack", "--json"});
    QCOMPARE(json.exitCode, 0);
    const QJsonObject folder = json.json().value("pack").toObject().value("folders").toArray().at(0).toObject();
    QCOMPARE(folder.value("files").toInt(), 4);
    QCOMPARE(folder.value("bytes").toInt(), 4 * 5);
    QStringList names = InnerEntryNames(data.path() + "/log_upload.zip", "log.zip", data.path() + "/packed-log.zip");
    names.sort();
    QCOMPARE(names, (QStringList{"log/CON", "log/name.", "log/plain.log", "log/space "}));
}
#else
// Names that are not UTF-8 and paths past PATH_MAX are packed: they are
// counted too, as many files as log.zip holds.
void CliPackTest::countsWhatIsPacked()
{
    TestDataDir data;
    QVERIFY(data.isValid());
    const QByteArray log = QFile::encodeName(data.makeDir(QStringLiteral("log")));
    QList<QByteArray> deep;
    for (int i = 0; i < 25; ++i)
        deep << QByteArray::number(i).rightJustified(2, '0') + QByteArray(198, 'd');
    deep << "deep.log";
    const RawFile files[] = {{log, deep, "deep\n"},
                             {log, {"\xff\xfe-latin1.log"}, "odd\n"},
                             {log, {"sub", "half-\xe6\x97.log"}, "half\n"},
                             {log, {"plain.log"}, "plain\n"}};
    for (const RawFile& file : files)
        QVERIFY(file.isValid());
    QCOMPARE(::symlink("plain.log", (log + "/link.log").constData()), 0);  // not packed
    data.writeFile(QStringLiteral("database/app.db"), "rows");

    const CliResult json = RunCli(TestAppArgs() + QStringList{"pack", "--json"});
    QCOMPARE(json.exitCode, 0);
    const QJsonObject folder = json.json().value("pack").toObject().value("folders").toArray().at(0).toObject();
    QCOMPARE(folder.value("files").toInt(), 4);
    QCOMPARE(folder.value("bytes").toInt(), 5 + 4 + 5 + 6);

    const QStringList names =
        InnerEntryNames(data.path() + "/log_upload.zip", "log.zip", data.path() + "/packed-log.zip");
    QCOMPARE(names.size(), 4);
    for (const QString& name : names)
        QVERIFY2(!name.endsWith('/'), qPrintable(name));
}
#endif

void CliPackTest::failureIsExplained_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("missing"); // the folder named
    QTest::newRow("no log folder") << QStringList{"database"} << "log";
    QTest::newRow("no database folder") << QStringList{"log", "dump"} << "database";
    QTest::newRow("no folder at all") << QStringList{} << "log";
}

void CliPackTest::failureIsExplained()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, missing);

    TestDataDir data;
    QVERIFY(data.isValid());
    for (const QString& folder : folders)
        data.writeFile(folder + "/file", "content");
    const QString text = "Packing failed: the application's data directory has no \"" + missing + "\" folder.";

    const CliResult human = RunCli(TestAppArgs() + QStringList{"pack"});
    QCOMPARE(human.exitCode, 1);
    const QStringList err = human.err.split('\n');
    QVERIFY2(err.at(0).startsWith("Packing failed after ") && err.value(1) == "  " + text
                 && err.value(2) == "  (DataFolderMissing, folder " + missing + ")"
                 && err.value(3) == "  Hint: check --org and --app, which choose the data directory.",
             qPrintable(human.err));
    QVERIFY(!human.out.contains(QStringLiteral("Packed")));

    const CliResult json = RunCli(TestAppArgs() + QStringList{"pack", "--json"});
    QCOMPARE(json.exitCode, 1);
    const QJsonObject root = json.json();
    QCOMPARE(root.value("ok").toBool(), false);
    QCOMPARE(root.value("exitStatus").toInt(), 1);
    const QJsonObject pack = root.value("pack").toObject();
    QCOMPARE(pack.value("ok").toBool(), false);
    QVERIFY(pack.value("archiveBytes").isNull());
    QCOMPARE(pack.value("folders").toArray().size(), 0);
    const QJsonObject result = pack.value("result").toObject();
    QCOMPARE(result.value("code").toString(), QStringLiteral("DataFolderMissing"));
    QCOMPARE(result.value("folder").toString(), missing);
    QCOMPARE(result.value("text").toString(), text);
    QVERIFY(json.err.isEmpty());
    QCOMPARE(QDir(data.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(CliPackTest)
#include "tst_cli_pack.moc"
