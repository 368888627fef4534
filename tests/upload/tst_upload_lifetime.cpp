// Uploads over time: overlapping ones, the archive changing under a running
// one, the uploader going away mid-flight, and many uploads in a row; on
// every path the archive's file is closed once its upload is over.
#include "uploadsession.h"

#include "common/externalcheck.h"
#include "common/receiver.h"
#include "common/testdatadir.h"

#include <QFile>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#  else
constexpr bool sanitized = false;
#  endif
#else
constexpr bool sanitized = false;
#endif

// The archive that the uploader is deleted in the middle of sending.
constexpr int inFlightBytes = 8 << 20;

class UploadLifetimeTest : public QObject
{
    Q_OBJECT
private slots:
    void overlappingUploadsReportTheirOwnReply_data();
    void overlappingUploadsReportTheirOwnReply();
    void archiveChangingUnderTheUpload_data();
    void archiveChangingUnderTheUpload();
    void deletingTheUploaderInFlight_data();
    void deletingTheUploaderInFlight();
    void deletingTheUploaderOnItsOutcome_data();
    void deletingTheUploaderOnItsOutcome();
    void repeatedUploadsReleaseTheirReplies();
};

void UploadLifetimeTest::overlappingUploadsReportTheirOwnReply_data()
{
    QTest::addColumn<bool>("failingFirst");
    QTest::newRow("failing one started first") << true;
    QTest::newRow("failing one started second") << false;
}

void UploadLifetimeTest::overlappingUploadsReportTheirOwnReply()
{
    QFETCH(bool, failingFirst);
    TestDataDir data;
    const int archiveBytes = 10000;
    const QString path = data.writeFile("log_upload.zip", randomBytes(archiveBytes, 1));
    // The failing answer comes at once, the good one only once the failed
    // reply is done (the receiver holds it back, the whole body in, until
    // then): each run of the slot sees the other reply alive.
    Receiver::Options failingOptions;
    failingOptions.status = 500;
    Receiver failing(failingOptions);
    Receiver::Options slowOptions;
    slowOptions.pauseAfter = archiveBytes;
    Receiver slow(slowOptions);
    QVERIFY2(failing.start(), qPrintable(failing.errorString()));
    QVERIFY2(slow.start(), qPrintable(slow.errorString()));
    UploadSession session;

    for (Receiver* receiver : failingFirst ? QList<Receiver*>{&failing, &slow}
                                           : QList<Receiver*>{&slow, &failing}) {
        session.useReceiver(*receiver);
        session.uploader()->UploadFile("x.zip");
    }
    QVERIFY(session.waitForOutcomes(1));
    QVERIFY(slow.waitFor("paused"));
    slow.resume();
    QVERIFY(session.waitForOutcomes(2));

    QCOMPARE(session.signalsSeen(),
             (QStringList{UploadSession::failure(401), "logUpload:false", "logUpload:true"}));
    QCOMPARE(slow.objectNames(), QStringList{"x.zip"});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(openDescriptors(path), 0);
}

void UploadLifetimeTest::archiveChangingUnderTheUpload_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("midBody"); // else before the event loop runs again
    QTest::addColumn<bool>("arrives");
    QTest::newRow("removed") << "remove" << false << true;
#ifndef Q_OS_WIN
    // A rename onto an open file, which Windows refuses whatever the
    // sharing: ZipLogs replaces it there with ReplaceFileW (the next row).
    QTest::newRow("replaced by another file") << "replace" << true << true;
#endif
    QTest::newRow("replaced by ZipLogs") << "pack" << true << true;
    QTest::newRow("grown right after the call") << "append" << false << true;
    QTest::newRow("grown in the middle of the body") << "append" << true << true;
    // Qt's code for a body that ends before its length: nothing is stored.
    QTest::newRow("truncated right after the call") << "truncate" << false << false;
    QTest::newRow("truncated in the middle of the body") << "truncate" << true << false;
}

void UploadLifetimeTest::archiveChangingUnderTheUpload()
{
    QFETCH(QString, change);
    QFETCH(bool, midBody);
    QFETCH(bool, arrives);
    TestDataDir data;
    data.writeFile("log/app.log", "a log line\n");
    data.writeFile("database/app.db", "a database\n");
    // Far more than the socket buffers between us and the paused receiver
    // hold, so most of it is still to be read when the file changes.
    const QByteArray original = randomBytes(48 << 20, 2);
    const QString path = data.writeFile("log_upload.zip", original);
    Receiver::Options options;
    options.pauseAfter = 1 << 20;
    Receiver receiver(options);
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    UploadSession session;
    session.useReceiver(receiver);

    session.uploader()->UploadFile("x.zip");
    if (midBody)
        QVERIFY(receiver.waitFor("paused"));
    QCOMPARE(openDescriptors(path), 1);
    if (change == "remove") {
        QVERIFY(QFile::remove(path));
    } else if (change == "replace") {
        // As a packer puts a finished archive in place: a new file, renamed.
        data.writeFile("log_upload.zip.new", randomBytes(3000, 3));
        QVERIFY(std::rename(QFile::encodeName(path + ".new"), QFile::encodeName(path)) == 0);
    } else if (change == "pack") {
        QVERIFY(session.uploader()->ZipLogs());
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(change == "append" ? file.seek(file.size()) && file.write(randomBytes(1 << 20, 4)) > 0
                                   : file.resize(original.size() / 2));
    }
    if (!midBody)
        QVERIFY(receiver.waitFor("paused"));
    receiver.resume();
    QVERIFY(session.waitForOutcomes());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    if (arrives) {
        QCOMPARE(session.signalsSeen(), QStringList{"logUpload:true"});
        QVERIFY(receiver.object("x.zip") == original);
    } else {
        QCOMPARE(session.signalsSeen(), (QStringList{UploadSession::failure(99), "logUpload:false"}));
        QVERIFY(receiver.waitFor("incomplete"));
        QVERIFY(receiver.objectNames().isEmpty());
    }
    if (change == "pack")
        QCOMPARE(ExternalCheck::uploadArchiveMatches(path, data.path(), {"log.zip", "database.zip"}),
                 QString());
    QCOMPARE(openDescriptors(path), 0);
}

void UploadLifetimeTest::deletingTheUploaderInFlight_data()
{
    QTest::addColumn<int>("pauseAfter"); // the receiver holds the upload there until the uploader is gone
    QTest::addColumn<QString>("thenReceiver");
    QTest::newRow("right after the call") << -1 << "";
    // The rest of the body never comes, and nothing is stored.
    QTest::newRow("in the middle of the body") << (1 << 20) << "incomplete";
    // The whole body is in; the answer is not.
    QTest::newRow("waiting for the answer") << inFlightBytes << "stored";
}

void UploadLifetimeTest::deletingTheUploaderInFlight()
{
    QFETCH(int, pauseAfter);
    QFETCH(QString, thenReceiver);
    TestDataDir data;
    const QString path = data.writeFile("log_upload.zip", randomBytes(inFlightBytes, 4));
    Receiver::Options options;
    options.pauseAfter = pauseAfter;
    Receiver receiver(options);
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    UploadSession session;
    session.useReceiver(receiver);

    session.uploader()->UploadFile("x.zip");
    if (pauseAfter >= 0)
        QVERIFY(receiver.waitFor("paused"));
    QCOMPARE(openDescriptors(path), 1);
    session.deleteUploader();
    QCOMPARE(openDescriptors(path), 0);
    // Let the receiver go on into the closed connection, and any posted
    // event of the gone reply run.
    receiver.resume();
    if (!thenReceiver.isEmpty())
        QVERIFY(receiver.waitFor(thenReceiver));
    QTest::qWait(100);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(session.signalsSeen(), QStringList());
}

void UploadLifetimeTest::deletingTheUploaderOnItsOutcome_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("success") << 0 << QStringList{"logUpload:true"};
    QTest::newRow("failure") << 500 << QStringList{UploadSession::failure(401), "logUpload:false"};
}

void UploadLifetimeTest::deletingTheUploaderOnItsOutcome()
{
    QFETCH(int, status);
    QFETCH(QStringList, expected);
    TestDataDir data;
    data.writeFile("log_upload.zip", randomBytes(100000, 6));
    Receiver::Options options;
    options.status = status;
    Receiver receiver(options);
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    UploadSession session;
    session.useReceiver(receiver);
    // A host that is done with the uploader once it knows the outcome, and
    // deletes it right in the slot.
    QEventLoop loop;
    QObject::connect(session.uploader(), &LogUpload::logUpload, [&] {
        session.deleteUploader();
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);

    session.uploader()->UploadFile("x.zip");
    loop.exec();
    QTest::qWait(100);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(!session.uploader());
    QCOMPARE(session.signalsSeen(), expected);
}

void UploadLifetimeTest::repeatedUploadsReleaseTheirReplies()
{
    TestDataDir data;
    const int archiveSize = 8 << 20;
    data.writeFile("log_upload.zip", randomBytes(archiveSize, 5));
    Receiver receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    UploadSession session;
    session.useReceiver(receiver);

    qint64 settled = -1;
    for (int i = 1; i <= 20; ++i) {
        session.uploader()->UploadFile(QStringLiteral("upload-%1.zip").arg(i));
        QVERIFY(session.waitForOutcomes(i));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // No finished reply stays behind, so none holds its body.
        QCOMPARE(session.uploader()->networkManager->findChildren<QNetworkReply*>().size(), 0);
        QVERIFY(!session.uploader()->currentReply);
        if (i == 2)
            settled = residentBytes();
    }

    QCOMPARE(session.signalsSeen(), QStringList(QVector<QString>(20, "logUpload:true").toList()));
    QCOMPARE(receiver.events("stored").size(), 20);
    // Kept replies would add one archive per upload (18 here); allow a few
    // archives' worth for the allocator's own caching. A sanitizer's
    // quarantine holds freed memory on purpose, so there only the count of
    // live replies above tells.
    const qint64 growth = residentBytes() - settled;
    if (!sanitized)
        QVERIFY2(settled > 0 && growth < 4 * qint64(archiveSize),
                 qPrintable(QStringLiteral("resident memory grew by %1 bytes").arg(growth)));
}

QTEST_GUILESS_MAIN(UploadLifetimeTest)
#include "tst_upload_lifetime.moc"
