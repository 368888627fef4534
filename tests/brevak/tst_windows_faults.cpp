// Windows' own faults, under Wine: other programs holding the files open in
// their ways, a volume that fills up, a packer killed in the middle (the
// read-only attribute is in brevak_zipdir's modes). What stands at the target afterwards is checked,
// and every archive written is read back by the strict readers.
#include "brevak/brevak.h"
#include "brevaktestsupport.h"
#include "common/externalcheck.h"
#include "common/heldfile.h"
#include "common/testdatadir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

class TestWindowsFaults : public QObject
{
    Q_OBJECT

private slots:
    void logHeldOpenForWritingIsPacked();
    void targetHeldOpen_data();
    void targetHeldOpen();
    void fullVolumeKeepsEarlierArchive();
    void killedPackerLeavesNothing();
};

namespace {

QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// log/ with a few files, packed once into log.zip and read back: the
// archive a failed call must leave as it was.
QByteArray packOnce(const TestDataDir& data)
{
    data.writeFile("log/app.log", sampleBytes(300000, 1));
    data.writeFile("log/old/日志.log", sampleBytes(2000, 2));
    const QString zip = data.path() + "/log.zip";
    const bool packed = Brevak().ZipDir(data.path() + "/log", zip, "", "", "")
                        && ExternalCheck::zipMatchesFolder(zip, data.path() + "/log").isEmpty();
    return packed ? readBytes(zip) : QByteArray();
}

}

// A running application's current log: it holds it open for appending,
// sharing reading only.
void TestWindowsFaults::logHeldOpenForWritingIsPacked()
{
    TestDataDir data;
    const QString folder = data.makeDir("log");
    const QString log = data.writeFile("log/app.log", sampleBytes(200000, 3));
    data.writeFile("log/other.log", sampleBytes(1000, 4));
    const HeldFile writer(log, "writer");
    QVERIFY2(writer.isHeld(), qPrintable(writer.errorString()));
    const QString zip = data.path() + "/log.zip";

    QVERIFY(Brevak().ZipDir(folder, zip, "", "", ""));
    QCOMPARE(ExternalCheck::zipMatchesFolder(zip, folder), QString());
    QVERIFY(Brevak().ZipFiles({log}, {}, data.path() + "/one.zip", data.path(), "", "", ""));
    QCOMPARE(entryMatchesFile(data.path() + "/one.zip", "log/app.log", log), QString());
}

void TestWindowsFaults::targetHeldOpen_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("replaced");
    // Windows renames nothing onto it; ReplaceFileW replaces it when every
    // handle on it shares deletion.
    QTest::newRow("sharing reading and writing, as Qt opens files") << "no-delete" << false;
    QTest::newRow("sharing nothing") << "exclusive" << false;
    QTest::newRow("sharing deletion too") << "delete-shared" << true;
}

void TestWindowsFaults::targetHeldOpen()
{
    QFETCH(QString, how);
    QFETCH(bool, replaced);
    TestDataDir data;
    const QByteArray earlier = packOnce(data);
    QVERIFY(!earlier.isEmpty());
    data.writeFile("log/later.log", sampleBytes(5000, 5));
    const QString zip = data.path() + "/log.zip";
    const QStringList before = namesIn(data.path());

    bool result;
    {
        const HeldFile holder(zip, how);
        QVERIFY2(holder.isHeld(), qPrintable(holder.errorString()));
        result = Brevak().ZipDir(data.path() + "/log", zip, "", "", "");
    }
    QCOMPARE(result, replaced);
    QCOMPARE(namesIn(data.path()), before);  // no temporary file left
    if (replaced)
        QCOMPARE(ExternalCheck::zipMatchesFolder(zip, data.path() + "/log"), QString());
    else
        QCOMPARE(readBytes(zip), earlier);
}

// A small volume of the build machine's (a tmpfs that with_small_volume.sh
// mounts), which Wine reaches on its drive Z: the archive does not fit.
void TestWindowsFaults::fullVolumeKeepsEarlierArchive()
{
    if (!qEnvironmentVariableIsSet("BREVAK_SMALL_VOLUME"))
        QSKIP(qPrintable("no small volume: " + qEnvironmentVariable("BREVAK_SMALL_VOLUME_MISSING")));
    const QString volume = "Z:" + qEnvironmentVariable("BREVAK_SMALL_VOLUME");
    TestDataDir data;
    const QString folder = data.makeDir("log");
    data.writeFile("log/a.txt", "a");
    QTemporaryDir on(volume + "/brevak-XXXXXX");
    QVERIFY(on.isValid());
    const QString zip = on.filePath("log.zip");
    QVERIFY(Brevak().ZipDir(folder, zip, "", "", ""));
    const QByteArray earlier = readBytes(zip);

    data.writeFile("log/noise.bin", noise(3 << 20, 6));  // incompressible, more than the volume holds
    QVERIFY(!Brevak().ZipDir(folder, zip, "", "", ""));
    QCOMPARE(namesIn(on.path()), QStringList{"log.zip"});
    QCOMPARE(readBytes(zip), earlier);
    QCOMPARE(ExternalCheck::zipMatchesFolder(zip, folder, {"noise.bin"}), QString());
}

// The archive is deleted on close until it is put in place: a packer that
// is killed (TerminateProcess) leaves no temporary file behind.
void TestWindowsFaults::killedPackerLeavesNothing()
{
    TestDataDir data;
    const QByteArray earlier = packOnce(data);
    QVERIFY(!earlier.isEmpty());
    data.writeFile("log/noise.bin", noise(48 << 20, 7));
    const QString zip = data.path() + "/log.zip";

    QProcess packer;
    packer.setProcessChannelMode(QProcess::ForwardedChannels);
    packer.start(QStringLiteral(PACK_FOLDER), {QDir::toNativeSeparators(data.path() + "/log"),
                                               QDir::toNativeSeparators(zip)});
    QVERIFY(packer.waitForStarted());
    // Killed once its archive is on its way.
    QElapsedTimer waited;
    waited.start();
    while (QDir(data.path()).entryList({"log.zip.*"}, QDir::Files | QDir::Hidden).isEmpty()) {
        QVERIFY2(packer.state() == QProcess::Running && waited.elapsed() < 30000, "no archive on its way");
        QTest::qWait(5);
    }
    packer.kill();
    QVERIFY(packer.waitForFinished());

    QCOMPARE(namesIn(data.path()), (QStringList{"log", "log.zip"}));
    QCOMPARE(readBytes(zip), earlier);
}

QTEST_GUILESS_MAIN(TestWindowsFaults)
#include "tst_windows_faults.moc"
