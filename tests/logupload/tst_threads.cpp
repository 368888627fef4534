// The uploader lives on the GUI thread (here the main thread, whose event
// loop runs throughout), and ZipLogs runs on a worker thread of each kind a
// host starts: QtConcurrent::run, QThread, std::thread. Through the public
// header and the shared library only; archives read back by Info-ZIP's unzip,
// 7-Zip, libzip and Python's zipfile, uploads received by the bundled
// receiver, which checks each signature itself. Also run under
// ThreadSanitizer (scripts/sanitize-threads.sh).
#include <logupload/logupload.h>

#include "common/externalcheck.h"
#include "common/receiver.h"
#include "common/testdatadir.h"

#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>
#ifdef TEST_HAVE_QT_CONCURRENT
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#endif

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

// Starts `job` on a new worker thread the way `how` names, and calls `done`
// on the calling thread, from its event loop, once the job has returned,
// as a host learns of it that way: a QFutureWatcher, QThread::finished, or
// a call queued from the worker's last line.
void RunOnWorker(const QString& how, QObject* context, std::function<bool()> job, std::function<void(bool)> done)
{
#ifdef TEST_HAVE_QT_CONCURRENT
    if (how == "QtConcurrent::run") {
        auto* watcher = new QFutureWatcher<bool>(context);
        QObject::connect(watcher, &QFutureWatcher<bool>::finished, context, [watcher, done] {
            watcher->deleteLater();
            done(watcher->result());
        });
        watcher->setFuture(QtConcurrent::run(job));
        return;
    }
#endif
    auto result = std::make_shared<std::atomic<bool>>(false);
    if (how == "QThread") {
        QThread* thread = QThread::create([job, result] { *result = job(); });
        QObject::connect(thread, &QThread::finished, context, [thread, result, done] {
            thread->wait();
            thread->deleteLater();
            done(*result);
        });
        thread->start();
        return;
    }
    std::thread([context, job, done] {
        const bool ok = job();
        QMetaObject::invokeMethod(context, [done, ok] { done(ok); }, Qt::QueuedConnection);
    }).detach();
}

QStringList WorkerKinds()
{
    QStringList kinds{"QThread", "std::thread"};
#ifdef TEST_HAVE_QT_CONCURRENT
    kinds.prepend("QtConcurrent::run");
#endif
    return kinds;
}

// Runs this thread's event loop until `done` or the timeout.
bool RunLoopUntil(const std::function<bool()>& done, int timeoutMs = 120000)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

// Folders of a few MiB, so that packing takes long enough for the GUI
// thread's loop to do other work meanwhile.
void FillFolders(const TestDataDir& data, const QStringList& folders, quint32 seed)
{
    QRandomGenerator random(seed);
    for (const QString& folder : folders) {
        QByteArray text;
        while (text.size() < (2 << 20))
            text += "2026-12-22 10:15:" + QByteArray::number(random.bounded(60)) + " INFO request "
                    + QByteArray::number(random.generate()) + "\n";
        data.writeFile(folder + "/a.log", text);
        QByteArray binary(1 << 20, '\0');
        for (int i = 0; i < binary.size(); i += 3)
            binary[i] = char(random.bounded(256));
        data.writeFile(folder + "/sub/b.bin", binary);
    }
}

QString Text(bool value)
{
    return QLatin1String(value ? "true" : "false");
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}

class ThreadsTest : public QObject
{
    Q_OBJECT
private slots:
    void zipLogsOnAWorker_data();
    void zipLogsOnAWorker();
    void packsWhileAnotherUploaderUploads();
    void uploadFromAnotherThreadIsRefused_data();
    void uploadFromAnotherThreadIsRefused();
};

void ThreadsTest::zipLogsOnAWorker_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("withLog");
    for (const QString& how : WorkerKinds()) {
        QTest::addRow("%s", qPrintable(how)) << how << true;
        QTest::addRow("%s, no log folder", qPrintable(how)) << how << false;
    }
}

void ThreadsTest::zipLogsOnAWorker()
{
    QFETCH(QString, how);
    QFETCH(bool, withLog);
    TestDataDir data;
    QVERIFY(data.isValid());
    QStringList folders{"database", "dump"};
    if (withLog)
        folders.prepend("log");
    FillFolders(data, folders, 5);
    std::unique_ptr<LogUpload> uploader(LogUpload::CreateInstance());
    QVERIFY(uploader);

    // What reaches receivers on this thread, in the order it arrives here.
    QObject receiver;
    QStringList seen;
    bool elsewhere = false;
    const auto record = [&](const QString& what) {
        elsewhere = elsewhere || QThread::currentThread() != receiver.thread();
        seen << what;
    };
    QObject::connect(uploader.get(), &LogUpload::logMessage, &receiver,
                     [&](const QString& message) { record("logMessage:" + message); });
    QObject::connect(uploader.get(), &LogUpload::logUpload, &receiver,
                     [&](bool success) { record("logUpload:" + Text(success)); });
    bool finished = false;
    LogUpload* packer = uploader.get();
    RunOnWorker(how, &receiver, [packer] { return packer->ZipLogs(); }, [&](bool result) {
        record("returned:" + Text(result));
        finished = true;
    });
    QVERIFY(RunLoopUntil([&] { return finished; }));

    // The message, queued from the worker, came before the result.
    QVERIFY(!elsewhere);
    if (!withLog) {
        QCOMPARE(seen, (QStringList{QStringLiteral("logMessage:文件压缩失败"), "returned:false"}));
        return;
    }
    QCOMPARE(seen, QStringList{"returned:true"});
    QCOMPARE(ExternalCheck::uploadArchiveMatches(data.path() + "/log_upload.zip", data.path(),
                                                 {"log.zip", "database.zip", "dump.zip"}),
             QString());
    for (const char* intermediate : {"/log.zip", "/database.zip", "/dump.zip"})
        QVERIFY(!QFile::exists(data.path() + intermediate));
}

void ThreadsTest::packsWhileAnotherUploaderUploads()
{
    // As the README's example runs it: ZipLogs through a worker, then
    // UploadFile on the GUI thread once the result has come. Meanwhile the
    // GUI thread's loop runs an upload of the archive that was there before
    // on another uploader, and the packing puts a new one in its place.
    TestDataDir data;
    QVERIFY(data.isValid());
    FillFolders(data, {"log", "database"}, 7);
    QByteArray previous(32 << 20, '\0');
    QRandomGenerator(9).fillRange(reinterpret_cast<quint32*>(previous.data()), previous.size() / 4);
    data.writeFile("log_upload.zip", previous);
    std::unique_ptr<LogUpload> sender(LogUpload::CreateInstance());
    std::unique_ptr<LogUpload> packer(LogUpload::CreateInstance());
    Receiver::Options options;
    options.pauseAfter = 256 << 10; // so that the first upload is under way before the packing starts
    Receiver receiver(options);
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));

    QObject gui;
    QStringList seen;
    for (LogUpload* uploader : {sender.get(), packer.get()}) {
        uploader->SetUploadParams(receiver.options().keyId, receiver.options().secret, receiver.host());
        const QString name = uploader == sender.get() ? "sender" : "packer";
        QObject::connect(uploader, &LogUpload::logMessage, &gui,
                         [&seen, name](const QString& message) { seen << name + ":" + message; });
        QObject::connect(uploader, &LogUpload::logUpload, &gui,
                         [&seen, name](bool success) { seen << name + ":" + Text(success); });
    }
    sender->UploadFile("previous.zip");
    QVERIFY(receiver.waitFor("paused"));
    receiver.resume();

    bool packed = false;
    LogUpload* packing = packer.get();
    RunOnWorker(WorkerKinds().first(), &gui, [packing] { return packing->ZipLogs(); }, [&](bool result) {
        packed = result;
        seen << "packed:" + Text(result);
        if (result)
            packing->UploadFile("new.zip");
    });
    int resumed = 1;
    QVERIFY(RunLoopUntil([&] {
        // Each body stops there: the new archive's too.
        for (; resumed < receiver.events("paused").size(); ++resumed)
            receiver.resume();
        return seen.size() == 3;
    }));

    // The two uploads may end in either order; the second starts once the
    // packing has returned.
    const QString order = seen.join(", ");
    QVERIFY2(seen.contains("sender:true"), qPrintable(order));
    QVERIFY2(seen.indexOf("packed:true") >= 0 && seen.indexOf("packed:true") < seen.indexOf("packer:true"),
             qPrintable(order));
    QVERIFY(receiver.object("previous.zip") == previous);
    const QString archive = data.path() + "/log_upload.zip";
    QVERIFY(receiver.object("new.zip") == ReadFile(archive));
    QCOMPARE(ExternalCheck::uploadArchiveMatches(archive, data.path(), {"log.zip", "database.zip"}), QString());
}

void ThreadsTest::uploadFromAnotherThreadIsRefused_data()
{
    QTest::addColumn<QString>("how");
    for (const QString& how : WorkerKinds())
        QTest::addRow("%s", qPrintable(how)) << how;
}

void ThreadsTest::uploadFromAnotherThreadIsRefused()
{
    QFETCH(QString, how);
    TestDataDir data;
    QVERIFY(data.isValid());
    data.writeFile("log_upload.zip", "an archive to send");
    // A real listener that counts whoever connects.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        while (listener.hasPendingConnections())
            delete listener.nextPendingConnection();
        ++connections;
    });
    std::unique_ptr<LogUpload> uploader(LogUpload::CreateInstance());
    uploader->SetUploadParams("key-id", "key-secret", QStringLiteral("127.0.0.1:%1").arg(listener.serverPort()));

    // Signals seen on the emitting thread (a direct connection), and on this
    // thread (queued to a receiver that lives here).
    QObject receiver;
    std::atomic<int> onTheCaller{0};
    QStringList seen;
    bool elsewhere = false;
    QObject::connect(uploader.get(), &LogUpload::logMessage, uploader.get(), [&] { ++onTheCaller; },
                     Qt::DirectConnection);
    QObject::connect(uploader.get(), &LogUpload::logUpload, uploader.get(), [&] { ++onTheCaller; },
                     Qt::DirectConnection);
    QObject::connect(uploader.get(), &LogUpload::logMessage, &receiver, [&](const QString& message) {
        elsewhere = elsewhere || QThread::currentThread() != receiver.thread();
        seen << "logMessage:" + message;
    });
    QObject::connect(uploader.get(), &LogUpload::logUpload, &receiver, [&](bool success) {
        elsewhere = elsewhere || QThread::currentThread() != receiver.thread();
        seen << "logUpload:" + Text(success);
    });

    std::atomic<int> signalledInsideTheCall{-1};
    bool returned = false;
    LogUpload* target = uploader.get();
    RunOnWorker(
        how, &receiver,
        [target, &onTheCaller, &signalledInsideTheCall] {
            target->UploadFile("x.zip");
            signalledInsideTheCall = onTheCaller.load();
            return true;
        },
        [&](bool) { returned = true; });
    QVERIFY(RunLoopUntil([&] { return returned && seen.size() == 2; }));

    QCOMPARE(signalledInsideTheCall.load(), 2);
    QCOMPARE(seen, (QStringList{QStringLiteral("logMessage:上传文件失败 code:9"), "logUpload:false"}));
    QVERIFY(!elsewhere);
    // Nothing was connected to, and nothing comes later.
    QTest::qWait(300);
    QCOMPARE(connections, 0);
    QCOMPARE(seen.size(), 2);
}

QTEST_GUILESS_MAIN(ThreadsTest)
#include "tst_threads.moc"
