// LogUploader as a host uses it: packing with progress on a thread of the
// host's, send() against the bundled receiver (which checks the signature
// for the bucket itself), cancelling packing and upload, and the result of
// each failure a host meets. In a network namespace of its own where it can
// have one, whose /etc/hosts sends *.storage.test to loopback, so that
// virtual-hosted buckets can be tried.
#include "common/externalcheck.h"
#include "common/receiver.h"
#include "common/testdatadir.h"

#include <logupload/loguploader.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <QTranslator>
#include <QtTest>

#include <thread>

using Progress = QPair<qint64, qint64>;

namespace {

// Long enough for any machine; the tests wait for events, never for time.
constexpr int kEventWaitMs = 120000;

// Fills whole 32-bit words, so size has to be a multiple of 4: 4096 bytes are 1024 words. The same
// seed gives the same bytes on each run, and such noise hardly compresses, which keeps the archive
// near the size of its input.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Three folders of a few MiB; the sum of their files' sizes.
qint64 writeDiagnostics(const TestDataDir& data)
{
    const QList<QPair<QString, QByteArray>> files = {
        {"log/app.log", QByteArray("started\n").repeated(12000)},
        {"log/empty.log", QByteArray()},
        {"log/old/app.1.log", randomBytes(2600000, 1)},
        {"database/main.db", randomBytes(1500000, 2)},
        {"dump/crash.dmp", randomBytes(300000, 3)},
    };
    // Summed from the contents as they are written: 96000 + 0 + 2600000 + 1500000 + 300000 =
    // 4496000 bytes. packsWithProgressOnAnyThread() expects exactly this as the total of each
    // progress report, so the empty file counts as nothing.
    qint64 total = 0;
    for (const auto& file : files) {
        data.writeFile(file.first, file.second);
        total += file.second.size();
    }
    return total;
}

// A file of `size` bytes that takes no room on the disk.
bool makeSparse(const TestDataDir& data, const QString& name, qint64 size)
{
    QFile file(data.writeFile(name, QByteArray()));
    // Extending with resize() writes no data; the added range reads back as zeros. False means
    // that the file could not be opened or made that long.
    return file.open(QIODevice::ReadWrite) && file.resize(size);
}

// Comparing names instead of numbers makes a failed QCOMPARE print which code came and which was
// expected.
QString codeName(LogUploadResult::Code code)
{
    return QString::fromLatin1(QMetaEnum::fromType<LogUploadResult::Code>().valueToKey(code));
}

// Every name in the data directory, the folders' contents left out.
QStringList dataDirectoryEntries(const QString& path)
{
    // Hidden and system entries are listed too, so a temporary file left behind under a dotted
    // name would still be noticed. Sorting lets two listings be compared directly.
    QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// True when the done values never fall, none exceeds the total, and each report carries that same
// total. With total 100, reports of 0, 40, 40, 100 pass, while 40, 30 fail. An empty list passes
// as well, and reaching the total is not required, so callers check for both themselves.
bool monotonicWithin(const QList<Progress>& reports, qint64 total)
{
    // Below any real value, so that a first report of 0 is accepted.
    qint64 last = -1;
    for (const Progress& p : reports) {
        if (p.first < last || p.first > total || p.second != total)
            return false;
        last = p.first;
    }
    return true;
}

// Records an uploader's signals on the thread this object lives on.
class Recorder : public QObject
{
    Q_OBJECT
public:
    // With this object as the context, a signal emitted on another thread is queued and its lambda
    // runs on the recorder's thread. The lists therefore need no lock, but such reports arrive
    // only while that thread handles events, which is why tests call processEvents() after a
    // worker has ended.
    explicit Recorder(LogUploader* uploader)
    {
        connect(uploader, &LogUploader::packingProgress, this, [this](qint64 done, qint64 total) {
            packing << Progress(done, total);
            if (QThread::currentThread() != thread())
                offThread = true;
        });
        connect(uploader, &LogUploader::uploadProgress, this, [this](qint64 done, qint64 total) {
            upload << Progress(done, total);
            if (QThread::currentThread() != thread())
                offThread = true;
        });
        connect(uploader, &LogUploader::finished, this, [this](const LogUploadResult& result) {
            results << result;
            if (QThread::currentThread() != thread())
                offThread = true;
            // Emitted after the result is stored, because the lambda in waitForResult() decides by
            // the size of the list.
            Q_EMIT resulted();
        });
    }

    // A real event loop, not a polling wait, which would hold the upload
    // back: Qt's HTTP layer takes each piece of the body on this thread.
    bool waitForResult(int count = 1)
    {
        // The result may already be here, since a refusal can be emitted from inside send(), as
        // oneRunAtATime() shows. Entering the loop then would mean waiting for a signal that has
        // already gone by.
        if (results.size() < count) {
            QEventLoop loop;
            // Ends the loop if nothing comes. The return value is worked out from the list again,
            // so a timeout gives false.
            QTimer::singleShot(kEventWaitMs, &loop, &QEventLoop::quit);
            // Counts all results since the recorder was made, not those since this call. With
            // count 2, one stored result keeps the loop running until the second arrives.
            const QMetaObject::Connection quit = connect(this, &Recorder::resulted, &loop, [&] {
                if (results.size() >= count)
                    loop.quit();
            });
            loop.exec();
            disconnect(quit);
        }
        return results.size() >= count;
    }

    QList<Progress> packing;
    QList<Progress> upload;
    QList<LogUploadResult> results;
    // Set once a lambda has run on a thread other than the recorder's, and never cleared.
    bool offThread = false;

Q_SIGNALS:
    void resulted();
};

// A translation as a host installs one, for the library's context.
class MarkingTranslator : public QTranslator
{
public:
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        // A null string means no translation here, so texts of other contexts go on to the next
        // translator or stay as they are in the source.
        if (qstrcmp(context, "LogUploadResult") != 0)
            return QString();
        return QStringLiteral("[xx] ") + QString::fromUtf8(sourceText);
    }
    // The base class reports a translator with no loaded file as empty, and installTranslator()
    // returns false for an empty one, which would fail textsAreTranslatable().
    bool isEmpty() const override { return false; }
};

}

class LogUploaderTest : public QObject
{
    Q_OBJECT
private slots:
    void packsWithProgressOnAnyThread();
    void sendsToItsBucket_data();
    void sendsToItsBucket();
    void failures_data();
    void failures();
    void cancelsPacking_data();
    void cancelsPacking();
    void cancelsUpload_data();
    void cancelsUpload();
    void deletedWhilePackingEndsSilently_data();
    void deletedWhilePackingEndsSilently();
    void oneRunAtATime();
    void textsAreTranslatable();
    void uniqueObjectNames();
    void bucketNames_data();
    void bucketNames();
};

void LogUploaderTest::packsWithProgressOnAnyThread()
{
    TestDataDir data;
    QVERIFY(data.isValid());
    const qint64 total = writeDiagnostics(data);
    LogUploader uploader;
    Recorder recorder(&uploader);

    // Starts as a failure, so that success can only come from the pack() call on the worker.
    LogUploadResult result(LogUploadResult::PackingFailed);
    QThread* worker = QThread::create([&] { result = uploader.pack(); });
    worker->start();
    // Waits while handling events, so queued progress reports are recorded during packing. Once
    // the thread is finished, result is no longer written and can be read here.
    QVERIFY(QTest::qWaitFor([worker] { return worker->isFinished(); }, kEventWaitMs));
    delete worker;
    // Delivers reports still queued when the worker ended; without it the last one, done equal to
    // total, could be missing from the list.
    QCoreApplication::processEvents();

    QVERIFY2(result.isSuccess(), qPrintable(result.text()));
    QVERIFY2(result.text().contains("packed"), qPrintable(result.text()));
    QVERIFY(!recorder.offThread);
    // One report at the start and one at the end are the least there can be; the next lines pin
    // both down.
    QVERIFY(recorder.packing.size() >= 2);
    QCOMPARE(recorder.packing.first(), Progress(0, total));
    QCOMPARE(recorder.packing.last(), Progress(total, total));
    QVERIFY(monotonicWithin(recorder.packing, total));
    const QString archive = data.path() + "/log_upload.zip";
    // An empty string stands for a match.
    QCOMPARE(ExternalCheck::uploadArchiveMatches(archive, data.path(), {"log.zip", "database.zip", "dump.zip"}),
             QString());
    // The three inner archives must exist only inside log_upload.zip: none of them, nor any
    // temporary file, may remain beside the folders.
    QCOMPARE(dataDirectoryEntries(data.path()), QStringList({"database", "dump", "log", "log_upload.zip"}));
}

void LogUploaderTest::sendsToItsBucket_data()
{
    QTest::addColumn<QString>("bucket");
    QTest::addColumn<bool>("virtualHosted");
    // The null bucket makes the test skip setBucket() altogether, which is how the uploader's own
    // default is tried. Setting an empty name would be something else: bucketNames() expects that
    // to be refused.
    QTest::newRow("default bucket") << QString() << false;
    QTest::newRow("another bucket") << "diagnostics-2027" << false;
    QTest::newRow("another bucket, virtual-hosted") << "diagnostics-2027" << true;
}

void LogUploaderTest::sendsToItsBucket()
{
    QFETCH(QString, bucket);
    QFETCH(bool, virtualHosted);
    if (virtualHosted && !qEnvironmentVariableIsSet("LOGUPLOAD_TEST_OWN_NETWORK"))
        QSKIP("needs a network namespace of its own whose /etc/hosts names *.storage.test");
    TestDataDir data;
    QVERIFY(data.isValid());
    writeDiagnostics(data);
    Receiver::Options options;
    if (!bucket.isEmpty())
        options.bucket = bucket;
    if (virtualHosted) {
        // The receiver's first bucket is another: only the Host names this one.
        options.bucket = QStringLiteral("kpl-logs");
        options.moreBuckets = QStringList{bucket};
        options.domain = QStringLiteral("storage.test");
    }
    Receiver receiver(options);
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));

    LogUploader uploader;
    Recorder recorder(&uploader);
    uploader.setAccessKey(options.keyId, options.secret);
    // Virtual-hosted, the bucket becomes the first label of the host, as in
    // diagnostics-2027.storage.test followed by the receiver's port. That name resolves only
    // through the /etc/hosts of the test's own network namespace, hence the skip above.
    uploader.setHost(virtualHosted ? QStringLiteral("%1.storage.test:%2").arg(bucket).arg(receiver.port())
                                   : receiver.host());
    if (!bucket.isEmpty())
        uploader.setBucket(bucket);
    QCOMPARE(uploader.bucket(), bucket.isEmpty() ? QStringLiteral("kpl-logs") : bucket);
    uploader.send(QStringLiteral("reports/one.zip"));
    // send() returns with the run still under way; the result comes later, through the event loop.
    QVERIFY(uploader.isRunning());
    QVERIFY(recorder.waitForResult());

    QCOMPARE(recorder.results.size(), 1);
    QVERIFY2(recorder.results[0].isSuccess(), qPrintable(recorder.results[0].text()));
    QVERIFY(!uploader.isRunning());
    // With more than one bucket the receiver lists an object with its bucket in front, here
    // diagnostics-2027/reports/one.zip. This shows that the object reached the bucket named by the
    // host and not the receiver's first one.
    const QString stored = virtualHosted ? bucket + "/reports/one.zip" : QStringLiteral("reports/one.zip");
    QCOMPARE(receiver.objectNames(), QStringList{stored});
    QFile archive(data.path() + "/log_upload.zip");
    QVERIFY(archive.open(QIODevice::ReadOnly));
    const QByteArray sent = archive.readAll();
    QVERIFY(receiver.object(stored) == sent);
    QVERIFY(!recorder.packing.isEmpty());
    QCOMPARE(recorder.packing.last().first, recorder.packing.last().second);
    QVERIFY(!recorder.upload.isEmpty());
    // Upload progress counts the bytes of the archive alone, so its last report has to equal the
    // file's size exactly.
    QCOMPARE(recorder.upload.last(), Progress(sent.size(), sent.size()));
    QVERIFY(monotonicWithin(recorder.upload, sent.size()));
    QVERIFY(!recorder.offThread);
}

void LogUploaderTest::failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QString>("serverErrorCode");
    QTest::addColumn<QString>("inText");

    // The fault column selects what failures() breaks, and the others say what the result must
    // then hold. Where no server answered, because the setting was refused, the archive or folder
    // was missing or the connection failed, the status is 0 and the server's code is empty.
    const int none = LogUploadResult::NoSetting;
    QTest::newRow("wrong secret") << "secret" << int(LogUploadResult::SignatureMismatch) << none << 403
                                  << "SignatureDoesNotMatch" << "secret";
    QTest::newRow("clock skew") << "clock" << int(LogUploadResult::ClockSkewed) << none << 403
                                << "RequestTimeTooSkewed" << "clock";
    QTest::newRow("missing bucket") << "bucket" << int(LogUploadResult::NoSuchBucket) << none << 404
                                    << "NoSuchBucket" << "bucket";
    QTest::newRow("server error") << "status" << int(LogUploadResult::ServerRefused) << none << 503
                                  << "ServiceUnavailable" << "503";
    QTest::newRow("refused connection") << "closed port" << int(LogUploadResult::NetworkFailed) << none << 0
                                        << "" << "refused";
    QTest::newRow("host with a space") << "host" << int(LogUploadResult::SettingRefused)
                                       << int(LogUploadResult::Host) << 0 << "" << "host";
    QTest::newRow("bucket name") << "bucket name" << int(LogUploadResult::SettingRefused)
                                 << int(LogUploadResult::Bucket) << 0 << "" << "bucket";
    QTest::newRow("empty object name") << "object name" << int(LogUploadResult::SettingRefused)
                                       << int(LogUploadResult::ObjectName) << 0 << "" << "object name";
    QTest::newRow("no archive") << "no archive" << int(LogUploadResult::NoArchive) << none << 0 << ""
                                << "log_upload.zip";
    QTest::newRow("no database folder") << "no database" << int(LogUploadResult::DataFolderMissing) << none << 0
                                        << "" << "\"database\"";
}

void LogUploaderTest::failures()
{
    QFETCH(QString, fault);
    QFETCH(int, code);
    QFETCH(int, setting);
    QFETCH(int, httpStatus);
    QFETCH(QString, serverErrorCode);
    QFETCH(QString, inText);
    if (fault == "bucket" && !qEnvironmentVariableIsSet("LOGUPLOAD_TEST_OWN_NETWORK"))
        QSKIP("needs a network namespace of its own whose /etc/hosts names *.storage.test");
    TestDataDir data;
    QVERIFY(data.isValid());
    writeDiagnostics(data);
    // Removed after writeDiagnostics() made it, so the other two folders are still there and the
    // result has to name the one that is gone.
    if (fault == "no database")
        QVERIFY(QDir(data.path() + "/database").removeRecursively());
    Receiver::Options options;
    options.domain = QStringLiteral("storage.test");
    // The offset moves the receiver's clock, not the uploader's, and 3600 is enough for it to
    // answer RequestTimeTooSkewed.
    if (fault == "clock")
        options.clockOffset = 3600;
    if (fault == "status")
        options.status = 503;
    Receiver receiver(options);
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));

    LogUploader uploader;
    Recorder recorder(&uploader);
    // Kept in a variable because the result's text is later searched for it: whichever secret was
    // used, it must not show up in a message.
    const QString secret = fault == "secret" ? QStringLiteral("a-wrong-secret-9f2c") : options.secret;
    uploader.setAccessKey(options.keyId, secret);
    QString host = receiver.host();
    QString objectName = QStringLiteral("reports/one.zip");
    if (fault == "bucket") {
        // The receiver serves the domain storage.test but has no bucket of this name, so the
        // request does reach it and is answered with 404. The host and setBucket() have to agree
        // on the name.
        host = QStringLiteral("missing-bucket.storage.test:%1").arg(receiver.port());
        uploader.setBucket(QStringLiteral("missing-bucket"));
    }
    if (fault == "host")
        host = QStringLiteral("upload.example .com");
    if (fault == "bucket name")
        uploader.setBucket(QStringLiteral("Diagnostics_2027"));
    if (fault == "object name")
        objectName.clear();
    // Declared outside the branch, but closed inside it before the uploader is given the port;
    // were it still listening, the connection would be accepted and not refused.
    QTcpServer closed;
    if (fault == "closed port") {
        // A port that was just free: nothing listens there once closed.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        host = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
    }
    uploader.setHost(host);

    // upload() sends the archive that is already there, and here there is none. send() would pack
    // one first, and the failure would never occur.
    if (fault == "no archive")
        uploader.upload(objectName);
    else
        uploader.send(objectName);
    // Covers both kinds of failure, those emitted from inside the call and those that arrive once
    // the network has answered.
    QVERIFY(recorder.waitForResult());

    QCOMPARE(recorder.results.size(), 1);
    const LogUploadResult result = recorder.results[0];
    QCOMPARE(codeName(result.code()), codeName(LogUploadResult::Code(code)));
    QCOMPARE(int(result.setting()), setting);
    QCOMPARE(result.httpStatus(), httpStatus);
    QCOMPARE(result.serverErrorCode(), serverErrorCode);
    if (fault == "closed port")
        QCOMPARE(result.networkError(), int(QNetworkReply::ConnectionRefusedError));
    if (fault == "no database")
        QCOMPARE(result.folder(), QStringLiteral("database"));
    QVERIFY2(result.text().contains(inText, Qt::CaseInsensitive), qPrintable(result.text()));
    QVERIFY(!result.text().contains(secret));
    QVERIFY(!uploader.isRunning());
    // Whatever the fault, the receiver must not have stored an object, not even a partial one.
    QCOMPARE(receiver.objectNames(), QStringList());
}

void LogUploaderTest::cancelsPacking_data()
{
    QTest::addColumn<bool>("viaSend");
    QTest::newRow("pack() on a thread of the host's") << false;
    QTest::newRow("send()") << true;
}

void LogUploaderTest::cancelsPacking()
{
    QFETCH(bool, viaSend);
    TestDataDir data;
    QVERIFY(data.isValid());
    // 6 GiB over the three folders, sparse: cheap to make, and too long to
    // pack on any machine before the first report of bytes read.
    for (const QString& name : {"log/big.log", "database/big.db", "dump/big.dmp"})
        QVERIFY(makeSparse(data, name, qint64(2) << 30));
    // Stands for the archive of an earlier run. A cancelled packing has to leave it byte for byte
    // as it was, so the new archive may not be written over it before it is complete.
    const QByteArray earlier = randomBytes(4096, 9);
    data.writeFile("log_upload.zip", earlier);
    // Taken with the earlier archive in place: database, dump, log and log_upload.zip. A partial
    // archive left under another name would make the later listing differ.
    const QStringList before = dataDirectoryEntries(data.path());

    LogUploader uploader;
    Recorder recorder(&uploader);
    // Cancelled from the packing thread itself at its first report of bytes
    // read, so that the cancel always lands while packing runs.
    connect(&uploader, &LogUploader::packingProgress, &uploader,
            [&uploader](qint64 done, qint64) {
                // The first report is (0, total), before any data is read. Cancelling there would
                // not show that packing can be stopped midway.
                if (done > 0)
                    uploader.cancel();
            },
            Qt::DirectConnection);
    LogUploadResult result;
    if (viaSend) {
        uploader.send(QStringLiteral("never.zip"));
        QVERIFY(recorder.waitForResult());
        QCOMPARE(recorder.results.size(), 1);
        result = recorder.results[0];
    } else {
        QThread* worker = QThread::create([&] { result = uploader.pack(); });
        worker->start();
        QVERIFY(QTest::qWaitFor([worker] { return worker->isFinished(); }, kEventWaitMs));
        delete worker;
    }
    QCOMPARE(codeName(result.code()), codeName(LogUploadResult::Cancelled));
    QVERIFY(!result.text().isEmpty());
    QFile archive(data.path() + "/log_upload.zip");
    QVERIFY(archive.open(QIODevice::ReadOnly));
    QVERIFY(archive.readAll() == earlier);
    QCOMPARE(dataDirectoryEntries(data.path()), before);
    // The packing was not over when it was cancelled.
    QCoreApplication::processEvents();
    QVERIFY(!recorder.packing.isEmpty());
    // The total is 3 * 2 GiB = 6442450944 bytes; a last report below that shows that the cancel
    // cut the packing short and did not merely arrive after it.
    QVERIFY(recorder.packing.last().first < recorder.packing.last().second);
}

void LogUploaderTest::cancelsUpload_data()
{
    QTest::addColumn<bool>("fromAnotherThread");
    QTest::newRow("from the uploader's thread") << false;
    QTest::newRow("from another thread") << true;
}

void LogUploaderTest::cancelsUpload()
{
    QFETCH(bool, fromAnotherThread);
    TestDataDir data;
    QVERIFY(data.isValid());
    // upload() does not pack, so any bytes will do as the archive.
    data.writeFile("log_upload.zip", randomBytes(4 << 20, 4));
    Receiver::Options options;
    // The receiver pauses after 65536 of 4194304 bytes. It cannot have the whole body when
    // cancel() is called, so no success can overtake the cancel.
    options.pauseAfter = 64 << 10;
    Receiver receiver(options);
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));

    LogUploader uploader;
    Recorder recorder(&uploader);
    uploader.setAccessKey(options.keyId, options.secret);
    uploader.setHost(receiver.host());
    uploader.upload(QStringLiteral("stalled.zip"));
    QVERIFY(receiver.waitFor(QStringLiteral("paused"), 1, kEventWaitMs));
    if (fromAnotherThread) {
        std::thread other([&uploader] { uploader.cancel(); });
        // join() blocks the uploader's own thread, so no events are handled meanwhile. cancel()
        // has to return without waiting for that thread, or both would hang here.
        other.join();
    } else {
        uploader.cancel();
    }
    QVERIFY(recorder.waitForResult());
    // Resumed only after the result is in: cancelling must end the upload while the server is
    // still stalled, not once it reads on. The receiver can then record the request as incomplete.
    receiver.resume();

    QCOMPARE(recorder.results.size(), 1);
    QCOMPARE(codeName(recorder.results[0].code()), codeName(LogUploadResult::Cancelled));
    QVERIFY(!uploader.isRunning());
    QVERIFY(receiver.waitFor(QStringLiteral("incomplete"), 1, kEventWaitMs));
    QCOMPARE(receiver.objectNames(), QStringList());
    // Nothing more comes of it.
    QCoreApplication::processEvents();
    QCOMPARE(recorder.results.size(), 1);
}

void LogUploaderTest::deletedWhilePackingEndsSilently_data()
{
    QTest::addColumn<bool>("viaSend");
    QTest::newRow("send()") << true;
    QTest::newRow("pack() on a thread of the host's") << false;
}

void LogUploaderTest::deletedWhilePackingEndsSilently()
{
    QFETCH(bool, viaSend);
    TestDataDir data;
    QVERIFY(data.isValid());
    writeDiagnostics(data);
    // Together with the small files this keeps packing busy long enough for the first report to be
    // handled here and the uploader deleted while files are still being read.
    QVERIFY(makeSparse(data, "dump/big.dmp", qint64(6) << 30));
    const QStringList before = dataDirectoryEntries(data.path());

    // Becomes null when the uploader is deleted, which the lambda below relies on.
    QPointer<LogUploader> uploader = new LogUploader;
    Recorder recorder(uploader);
    bool deleted = false;
    // Deleted on the host's thread as soon as packing reports bytes read:
    // the destructor cancels and waits for the packing to let go.
    connect(uploader, &LogUploader::packingProgress, &recorder, [&](qint64 done, qint64) {
        // Reports queued before the deletion can still be delivered after it. The null check keeps
        // them from deleting the uploader a second time.
        if (done > 0 && uploader) {
            delete uploader;
            // Set after the destructor has returned, so the wait below also fails if the
            // destructor never gets the packing to stop.
            deleted = true;
        }
    });
    LogUploadResult packed(LogUploadResult::PackingFailed);
    QThread* worker = nullptr;
    if (viaSend) {
        uploader->send(QStringLiteral("never.zip"));
    } else {
        // The worker gets a plain pointer, which is valid when pack() starts: the deletion is set
        // off only by a progress report that pack() itself has to make first.
        LogUploader* packing = uploader;
        worker = QThread::create([packing, &packed] { packed = packing->pack(); });
        worker->start();
    }
    QVERIFY(QTest::qWaitFor([&] { return deleted; }, kEventWaitMs));
    if (worker) {
        // pack() must return on its own thread even though its uploader is being destroyed on this
        // one. Only after this wait may packed be read.
        QVERIFY(worker->wait(kEventWaitMs));
        delete worker;
        QCOMPARE(codeName(packed.code()), codeName(LogUploadResult::Cancelled));
    }
    QCoreApplication::processEvents();
    // No finished signal may come from a deleted uploader, not even for a run begun with send();
    // on the pack() path the caller learns of the cancel from the return value alone.
    QVERIFY(recorder.results.isEmpty());
    QCOMPARE(dataDirectoryEntries(data.path()), before);
}

void LogUploaderTest::oneRunAtATime()
{
    TestDataDir data;
    QVERIFY(data.isValid());
    writeDiagnostics(data);
    Receiver receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    LogUploader uploader;
    Recorder recorder(&uploader);
    uploader.setAccessKey(receiver.options().keyId, receiver.options().secret);
    uploader.setHost(receiver.host());

    uploader.send(QStringLiteral("first.zip"));
    // No event loop runs between the two calls, so the first run cannot have ended and the second
    // call must find it active.
    uploader.send(QStringLiteral("second.zip"));
    // The second is refused at once, from inside the call.
    QCOMPARE(recorder.results.size(), 1);
    QCOMPARE(codeName(recorder.results[0].code()), codeName(LogUploadResult::Busy));
    // Refusing the second call must not disturb the run in progress.
    QVERIFY(uploader.isRunning());
    // The refusal already counts as one, so this waits for two in all, and the first run's result
    // is at index 1.
    QVERIFY(recorder.waitForResult(2));
    QVERIFY2(recorder.results[1].isSuccess(), qPrintable(recorder.results[1].text()));
    QCOMPARE(receiver.objectNames(), QStringList{"first.zip"});
}

void LogUploaderTest::textsAreTranslatable()
{
    const LogUploadResult result(LogUploadResult::NoArchive);
    const QString english = result.text();
    QVERIFY(english.contains("log_upload.zip"));
    MarkingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // The result was made before the translator was installed and still gives the translated text,
    // so text() has to look the translation up on each call and not store it when the result is
    // made.
    const QString translated = result.text();
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(translated, "[xx] " + english);
    // Each code has a text of its own.
    const QMetaEnum codes = QMetaEnum::fromType<LogUploadResult::Code>();
    QSet<QString> texts;
    for (int i = 0; i < codes.keyCount(); ++i) {
        const QString text = LogUploadResult(LogUploadResult::Code(codes.value(i))).text();
        QVERIFY2(!text.isEmpty(), codes.key(i));
        texts.insert(text);
    }
    // The set drops duplicates, so two codes that shared a text would leave it smaller than the
    // number of codes.
    QCOMPARE(texts.size(), codes.keyCount());
}

void LogUploaderTest::uniqueObjectNames()
{
    // The slash in the application's name turns into an underscore, while the space and the dot
    // stay: "Viewer/ 2." gives "Viewer_ 2.". A time in UTC and 16 hexadecimal digits follow after
    // the one remaining slash.
    const QRegularExpression form(QStringLiteral("^Viewer_ 2\\./\\d{8}T\\d{6}Z-[0-9a-f]{16}\\.zip$"));
    const QString first = LogUploader::uniqueObjectName(QStringLiteral("Viewer/ 2."));
    const QString second = LogUploader::uniqueObjectName(QStringLiteral("Viewer/ 2."));
    QVERIFY2(form.match(first).hasMatch(), qPrintable(first));
    // Both names may carry the same second, so the hexadecimal digits have to tell them apart.
    QVERIFY(first != second);
    // Whatever the application is called, the name goes out as it is signed.
    LogUploader uploader;
    // uploadUrl() needs a host to give a valid URL; nothing is sent to it.
    uploader.setHost(QStringLiteral("upload.example.com"));
    // Dot segments could be resolved away in a URL's path, and slashes would add levels to it.
    // Control characters, non-ASCII text and an empty name complete the awkward cases.
    for (const QString& application : {QStringLiteral(".."), QStringLiteral("a/../b"), QStringLiteral("."),
                                       QString::fromUtf8("报告\n\x01"), QStringLiteral("")}) {
        const QString name = LogUploader::uniqueObjectName(application);
        QVERIFY2(uploader.uploadUrl(name).isValid(), qPrintable(name));
        // Exactly one slash, between the application's part and the file's, even for "a/../b" and
        // for an empty name.
        QCOMPARE(name.count('/'), 1);
    }
}

void LogUploaderTest::bucketNames_data()
{
    QTest::addColumn<QString>("bucket");
    // Says whether uploadUrl() accepts the bucket. The rows fix the length at 3 to 63, with a
    // passing and a failing name at either end, and allow lower-case letters, digits and inner
    // hyphens.
    QTest::addColumn<bool>("taken");
    QTest::newRow("the default") << "kpl-logs" << true;
    QTest::newRow("three characters") << "a1b" << true;
    QTest::newRow("63 characters") << QString(63, 'a') << true;
    QTest::newRow("two characters") << "ab" << false;
    QTest::newRow("64 characters") << QString(64, 'a') << false;
    QTest::newRow("upper case") << "Kpl-logs" << false;
    QTest::newRow("hyphen first") << "-kpl" << false;
    QTest::newRow("hyphen last") << "kpl-" << false;
    QTest::newRow("a dot") << "kpl.logs" << false;
    QTest::newRow("a slash") << "kpl/logs" << false;
    QTest::newRow("a newline") << "kpl\nlogs" << false;
    QTest::newRow("not ASCII") << QString::fromUtf8("kpl-lÃ¶gs") << false;
    QTest::newRow("empty") << "" << false;
}

void LogUploaderTest::bucketNames()
{
    QFETCH(QString, bucket);
    QFETCH(bool, taken);
    LogUploader uploader;
    uploader.setHost(QStringLiteral("upload.example.com"));
    // The test reads no verdict from setBucket() itself; a refused name shows as an invalid URL
    // from uploadUrl(), so this needs neither a receiver nor an archive.
    uploader.setBucket(bucket);
    QCOMPARE(uploader.uploadUrl(QStringLiteral("a.zip")).isValid(), taken);
}

// Creates a QCoreApplication, which the event loops, queued signals and network access in these
// tests need, and requires no display. The moc file is included below because classes with
// Q_OBJECT are defined in this source file and not in a header.
QTEST_GUILESS_MAIN(LogUploaderTest)
#include "tst_log_uploader.moc"
