// ZipDirArchives watched and steered through a BrevakControl: the progress
// it reports against what Python's zipfile finds in the archive, the same
// archive as without a control, cancels from another thread at points
// along the call, and the cause it gives for real faults.
#include "brevak/brevak.h"
#include "brevak/brevakcontrol.h"
#include "brevak/deflatejob.h"
#include "brevaktestsupport.h"
#include "common/addresssanitizer.h"
#include "common/testdatadir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifdef Q_OS_LINUX
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#endif

class TestBrevakControl : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void progress_data();
    void progress();
    void cancel_data();
    void cancel();
    void errorCauses_data();
    void errorCauses();
};

namespace {

const qint64 piece = qint64(deflateChunkSize);

QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

bool append(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::Append) && f.write(bytes) == bytes.size();
}

// A control that keeps every report, and runs `onReport` on each.
class RecordingControl : public BrevakControl
{
public:
    struct Report
    {
        qint64 read;
        qint64 total;
        bool onCallingThread;
    };
    std::vector<Report> reports;
    std::function<void(qint64 read, qint64 total)> onReport;

protected:
    void progress(qint64 bytesRead, qint64 bytesTotal) override
    {
        reports.push_back({bytesRead, bytesTotal, std::this_thread::get_id() == caller_});
        if (onReport)
            onReport(bytesRead, bytesTotal);
    }

private:
    const std::thread::id caller_ = std::this_thread::get_id();
};

// cancel() on a thread of its own, which has ended when this returns.
void cancelFromAnotherThread(BrevakControl* control)
{
    std::thread([control] { control->cancel(); }).join();
}

#ifdef Q_OS_LINUX
// Cancels a control from a thread of its own as soon as `folder` is opened
// (inotify queues the event, so none is missed however soon the folder is
// closed again), until the object goes.
class CancelWhenOpened
{
public:
    CancelWhenOpened(BrevakControl* control, const QString& folder)
        : control_(control)
        , inotify_(inotify_init1(IN_CLOEXEC))
    {
        valid_ = inotify_ >= 0 && pipe(stop_) == 0
                 && inotify_add_watch(inotify_, QFile::encodeName(folder).constData(), IN_OPEN) >= 0;
        if (valid_)
            thread_ = std::thread([this] { run(); });
    }
    ~CancelWhenOpened()
    {
        if (thread_.joinable()) {
            const char stop = 's';
            if (write(stop_[1], &stop, 1) != 1)
                qFatal("cannot stop the watch");
            thread_.join();
        }
        for (const int fd : {inotify_, stop_[0], stop_[1]}) {
            if (fd >= 0)
                close(fd);
        }
    }
    bool isValid() const { return valid_; }
    // Until it has cancelled.
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return cancelled_; });
    }

private:
    void run()
    {
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        while (poll(fds, 2, -1) < 0) {
        }
        if (!(fds[0].revents & POLLIN))
            return;
        control_->cancel();
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
        done_.notify_all();
    }

    BrevakControl* control_;
    int inotify_;
    int stop_[2] = {-1, -1};
    bool valid_ = false;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool cancelled_ = false;
};
#endif

}

void TestBrevakControl::cleanup()
{
    qunsetenv("BREVAK_THREADS");
}

void TestBrevakControl::progress_data()
{
    QTest::addColumn<QByteArray>("threads");
    QTest::addColumn<QString>("change");  // to a file once the total is known
    for (const QByteArray threads : {"1", "3", "16"})
        QTest::addRow("%s threads", threads.constData()) << threads << QString();
    QTest::newRow("a file that grows while it is read") << QByteArray("3") << "grows while read";
    QTest::newRow("a file that grows before it is opened") << QByteArray("3") << "grows before";
    QTest::newRow("a file that shrinks before it is opened") << QByteArray("3") << "shrinks before";
}

// The reports rise from (0, total) to (total, total) on the calling thread,
// at most one a piece, never past the total, which is what the folders'
// archives hold as Python reads them (less what changed after the count).
// The archive is the one written without a control, whatever the threads.
void TestBrevakControl::progress()
{
    QFETCH(QByteArray, threads);
    QFETCH(QString, change);
    TestDataDir data;
    fillDataFolders(data);
    // Stored, being compressed already: read in blocks of its own.
    data.writeFile("log/old.gz", "\x1f\x8b\x08" + noise(int(piece + piece / 2), 9));
    qputenv("BREVAK_THREADS", threads);
    const QString target = data.path() + "/log_upload.zip";

    RecordingControl control;
    // What a failed call noted is gone with the next one.
    BrevakFolder missing{data.path() + "/missing", "missing.zip", false};
    QVERIFY(!Brevak().ZipDirArchives({missing}, target, "", &control));
    QCOMPARE(control.error(), BrevakControl::FolderMissing);
    QVERIFY(control.reports.empty());

    qint64 unCounted = 0;  // bytes packed beyond the total
    const QString changing = data.path() + "/database/big.bin";
    const qint64 changingSize = QFileInfo(changing).size();
    control.onReport = [&](qint64 read, qint64) {
        if (read == 0 && change == "grows before") {
            QVERIFY(append(changing, sampleBytes(1000, 7)));
            unCounted = 1000;
        } else if (read == 0 && change == "shrinks before") {
            QVERIFY(QFile::resize(changing, changingSize - 1000));
            unCounted = -1000;
        } else if (read > 0 && control.reports.size() == 2 && change == "grows while read") {
            // The first piece read is log/big.bin's, the first file.
            QVERIFY(append(data.path() + "/log/big.bin", sampleBytes(piece, 8)));
        }
    };
    QVERIFY(Brevak().ZipDirArchives(dataFolders(data.path()), target, "", &control));
    QCOMPARE(control.error(), BrevakControl::NoError);
    QCOMPARE(control.errorPath(), QString());

    const std::vector<RecordingControl::Report>& reports = control.reports;
    QVERIFY(reports.size() >= 2);
    const qint64 total = reports.front().total;
    QCOMPARE(reports.front().read, qint64(0));
    qint64 last = 0;
    for (const RecordingControl::Report& report : reports) {
        QVERIFY(report.onCallingThread);
        QCOMPARE(report.total, total);
        QVERIFY2(report.read >= last && report.read <= total,
                 qPrintable(QString("%1 after %2, of %3").arg(report.read).arg(last).arg(total)));
        last = report.read;
    }
    QCOMPARE(reports.back().read, total);
    const QJsonObject packed = nestedSizes(target);
    QVERIFY(!packed.isEmpty());
    QCOMPARE(qint64(packed["bytes"].toDouble()), total + unCounted);
    // A file of n bytes is read in at most n / piece + 1 pieces.
    const qint64 pieces = qint64(packed["files"].toDouble()) + total / piece;
    QVERIFY2(qint64(reports.size()) <= pieces + 2, qPrintable(QString::number(reports.size())));

    if (change.isEmpty()) {
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString plain = outside.filePath("log_upload.zip");
        QVERIFY(Brevak().ZipDirArchives(dataFolders(data.path()), plain, ""));
        QCOMPARE(sameButTimes(target, plain), QString());
    }
}

void TestBrevakControl::cancel_data()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<QByteArray>("threads");  // empty: one per core
    QTest::newRow("before the call") << "before" << QByteArray();
    QTest::newRow("during the walk") << "walk" << QByteArray();
    QTest::newRow("during the deflate of a large sparse file") << "sparse" << QByteArray();
    QTest::newRow("during the deflate of a large sparse file, on 1 thread") << "sparse" << QByteArray("1");
    QTest::newRow("during the write of the last entry") << "last" << QByteArray();
}

// A cancel from another thread fails the call with Cancelled, and leaves
// the earlier archive as it was, nothing beside it, and no descriptor or
// thread of the call's.
void TestBrevakControl::cancel()
{
    QFETCH(QString, point);
    QFETCH(QByteArray, threads);
#ifndef Q_OS_LINUX
    if (point == "walk")
        QSKIP("the walk is caught opening a folder through inotify, which is Linux's");
#endif
    TestDataDir data;
    // Enough that its listing looks for a cancel on the way.
    for (int i = 0; i < 2000; ++i)
        data.writeFile(QString("log/many/%1.log").arg(i), sampleBytes(100 + i % 500, quint32(i)));
    data.writeFile("database/a.log", sampleBytes(50000, 1));
    QVERIFY(!makeSparseFile(data.path() + "/database/huge.bin", QByteArray(), qint64(1) << 30).isEmpty());
    data.writeFile("dump/crash.dmp", sampleBytes(3 * piece, 2));
    const QByteArray earlier = "an earlier archive";
    const QString target = data.writeFile("log_upload.zip", earlier);
    if (!threads.isEmpty())
        qputenv("BREVAK_THREADS", threads);
    const QStringList before = namesIn(data.path());
    const int files = openFiles();
    const int running = threadCount();

    bool result = true;
    RecordingControl control;
    {
#ifdef Q_OS_LINUX
        std::unique_ptr<CancelWhenOpened> watch;
        if (point == "walk") {
            watch = std::make_unique<CancelWhenOpened>(&control, data.path() + "/log/many");
            QVERIFY(watch->isValid());
        }
#endif
        control.onReport = [&](qint64 read, qint64 total) {
            if (control.isCancelled())
                return;
#ifdef Q_OS_LINUX
            // Should the walk have ended before the watch cancelled, not
            // much later.
            if (watch)
                watch->wait();
#endif
            // All but the huge file take less than 64 MiB.
            if ((point == "sparse" && read >= 64 * piece) || (point == "last" && read == total))
                cancelFromAnotherThread(&control);
        };
        if (point == "before")
            cancelFromAnotherThread(&control);
        result = Brevak().ZipDirArchives(dataFolders(data.path()), target, "", &control);
    }
    QVERIFY(!result);
    QCOMPARE(control.error(), BrevakControl::Cancelled);
    QCOMPARE(control.errorPath(), QString());
    QVERIFY(control.isCancelled());
    if (point == "before")
        QVERIFY(control.reports.empty());
    QCOMPARE(readBytes(target), earlier);
    QCOMPARE(namesIn(data.path()), before);
    QCOMPARE(openFiles(), files);
    QCOMPARE(threadCount(), running);
}

void TestBrevakControl::errorCauses_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("path");  // a folder of the data directory, or "target"
    QTest::newRow("a folder that must be there missing")
        << "no database" << int(BrevakControl::FolderMissing) << "database";
    QTest::newRow("a folder that must be there a file")
        << "database a file" << int(BrevakControl::FolderMissing) << "database";
    QTest::newRow("an unreadable folder") << "unreadable log" << int(BrevakControl::FolderUnreadable) << "log";
    QTest::newRow("a read-only data directory") << "read-only" << int(BrevakControl::TargetUnwritable) << "target";
    QTest::newRow("a folder at the target") << "target folder" << int(BrevakControl::TargetUnwritable) << "target";
    QTest::newRow("the target's folder missing") << "no target folder" << int(BrevakControl::TargetUnwritable)
                                                 << "target";
    QTest::newRow("a full disk") << "full disk" << int(BrevakControl::DiskFull) << "target";
    QTest::newRow("no descriptor left") << "descriptors 0" << int(BrevakControl::OutOfResources) << "log";
    QTest::newRow("too few descriptors for the depth")
        << "descriptors 4" << int(BrevakControl::OutOfResources) << "log";
    QTest::newRow("an entry name with ..") << "unsafe name" << int(BrevakControl::OtherError) << "";
}

// Each fault fails the call with its own cause, and leaves the earlier
// archive as it was and nothing beside it.
void TestBrevakControl::errorCauses()
{
    QFETCH(QString, fault);
    QFETCH(int, error);
    QFETCH(QString, path);
    TestDataDir data;
    data.writeFile("log/app.log", sampleBytes(20000, 1));
    // Deeper than a few descriptors reach.
    data.writeFile("log" + QString("/deep").repeated(12) + "/f.log", sampleBytes(100, 2));
    data.writeFile("database/app.db", sampleBytes(5000, 3));
    QString folder = data.path();  // where the target is
    std::unique_ptr<QTemporaryDir> volume;
    if (fault == "full disk") {
        if (!qEnvironmentVariableIsSet("BREVAK_SMALL_VOLUME"))
            QSKIP(qPrintable("no small volume: " + qEnvironmentVariable("BREVAK_SMALL_VOLUME_MISSING")));
#ifdef Q_OS_WIN
        const QString mounted = "Z:" + qEnvironmentVariable("BREVAK_SMALL_VOLUME");  // Wine's drive of the root
#else
        const QString mounted = qEnvironmentVariable("BREVAK_SMALL_VOLUME");
#endif
        volume = std::make_unique<QTemporaryDir>(mounted + "/brevak-XXXXXX");
        QVERIFY(volume->isValid());
        folder = volume->path();
        data.writeFile("log/noise.bin", noise(3 << 20, 4));  // incompressible, more than the volume holds
    }
    QString target = folder + "/log_upload.zip";
    const QByteArray earlier = "an earlier archive";
    QFile earlierFile(target);
    QVERIFY(earlierFile.open(QIODevice::WriteOnly) && earlierFile.write(earlier) == earlier.size());
    earlierFile.close();

    QList<BrevakFolder> folders = dataFolders(data.path());
    if (fault == "no database" || fault == "database a file")
        QVERIFY(QDir(data.path() + "/database").removeRecursively());
    if (fault == "database a file")
        data.writeFile("database", "not a folder");
    if (fault == "target folder")
        target = data.makeDir("other.zip");
    if (fault == "no target folder")
        target = data.path() + "/none/log_upload.zip";
    if (fault == "unsafe name")
        folders[1].entryName = "../database.zip";
    const QStringList before = namesIn(folder);

    BrevakControl control;
    bool result = true;
    if (fault.startsWith("descriptors")) {
#ifndef PACK_ARCHIVES
        QSKIP("descriptors are limited through RLIMIT_NOFILE, which is POSIX's");
#elif defined(UNDER_ADDRESS_SANITIZER)
        // Their own checks open descriptors, and report a fault when none
        // is left.
        QSKIP("the sanitizers need descriptors of their own");
#else
        QProcess packer;
        packer.start(QStringLiteral(PACK_ARCHIVES),
                     {target, fault.section(' ', 1), folders[0].folder, folders[1].folder});
        QVERIFY(packer.waitForFinished(600000));
        const QString out = QString::fromUtf8(packer.readAllStandardOutput() + packer.readAllStandardError());
        QVERIFY2(packer.exitStatus() == QProcess::NormalExit && packer.exitCode() == 0, qPrintable(out));
        QVERIFY2(out.contains("result false\n"), qPrintable(out));
        QCOMPARE(out.section("error ", 1).section('\n', 0, 0).toInt(), error);
        QCOMPARE(out.section("path ", 1).section('\n', 0, 0), data.path() + "/" + path);
        QCOMPARE(namesIn(folder), before);
        QCOMPARE(readBytes(target), earlier);
        return;
#endif
    } else if (fault == "unreadable log") {
        const Unreadable unreadable(folders[0].folder);
        QVERIFY(unreadable.isValid());
        result = Brevak().ZipDirArchives(folders, target, "", &control);
    } else if (fault == "read-only") {
#ifdef Q_OS_WIN
        QSKIP("Windows keeps no write permission on a folder to take away");
#else
        const HeldToPermissions readOnly(data.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        QVERIFY(readOnly.isValid());
        result = Brevak().ZipDirArchives(folders, target, "", &control);
#endif
    } else {
        result = Brevak().ZipDirArchives(folders, target, "", &control);
    }
    QVERIFY(!result);
    QCOMPARE(int(control.error()), error);
    const QString expectedPath = path == "target" ? target : path.isEmpty() ? QString() : data.path() + "/" + path;
    QCOMPARE(control.errorPath(), expectedPath);
    QCOMPARE(namesIn(folder), before);
    QCOMPARE(readBytes(folder + "/log_upload.zip"), earlier);
}

QTEST_GUILESS_MAIN(TestBrevakControl)
#include "tst_brevakcontrol.moc"
