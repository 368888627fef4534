// Uploads over time: overlapping ones, the archive changing under a running
// one, the uploader going away mid-flight, and many uploads in a row.
#include "uploadsession.h"

#include "common/receiver.h"
#include "common/testdatadir.h"

#include <QFile>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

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

class UploadLifetimeTest : public QObject
{
    Q_OBJECT
private slots:
    void overlappingUploadsReportTheirOwnReply_data();
    void overlappingUploadsReportTheirOwnReply();
    void changingTheArchiveAfterTheCall_data();
    void changingTheArchiveAfterTheCall();
    void deletingTheUploaderInFlight_data();
    void deletingTheUploaderInFlight();
    void deletingTheUploaderOnItsOutcome_data();
    void deletingTheUploaderOnItsOutcome();
    void repeatedUploadsReleaseTheirReplies();

private:
    static qint64 residentBytes();
};

qint64 UploadLifetimeTest::residentBytes()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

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
    data.writeFile("log_upload.zip", randomBytes(10000, 1));
    // The failing answer comes at once, the good one while the failed
    // reply is already done: each run of the slot sees the other reply alive.
    Receiver::Options failingOptions;
    failingOptions.status = 500;
    Receiver failing(failingOptions);
    Receiver::Options slowOptions;
    slowOptions.delay = 1.0;
    Receiver slow(slowOptions);
    QVERIFY2(failing.start(), qPrintable(failing.errorString()));
    QVERIFY2(slow.start(), qPrintable(slow.errorString()));
    UploadSession session;

    for (Receiver* receiver : failingFirst ? QList<Receiver*>{&failing, &slow}
                                           : QList<Receiver*>{&slow, &failing}) {
        session.useReceiver(*receiver);
        session.uploader()->UploadFile("x.zip");
    }
    QVERIFY(session.waitForOutcomes(2));

    QCOMPARE(session.signalsSeen(),
             (QStringList{UploadSession::failure(401), "logUpload:false", "logUpload:true"}));
    QCOMPARE(slow.objectNames(), QStringList{"x.zip"});
}

void UploadLifetimeTest::changingTheArchiveAfterTheCall_data()
{
    QTest::addColumn<bool>("remove");
    QTest::newRow("replaced") << false;
    QTest::newRow("removed") << true;
}

void UploadLifetimeTest::changingTheArchiveAfterTheCall()
{
    QFETCH(bool, remove);
    TestDataDir data;
    const QByteArray original = randomBytes(1 << 20, 2);
    const QString path = data.writeFile("log_upload.zip", original);
    Receiver receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    UploadSession session;
    session.useReceiver(receiver);

    session.uploader()->UploadFile("x.zip");
    if (remove)
        QVERIFY(QFile::remove(path));
    else
        data.writeFile("log_upload.zip", randomBytes(3000, 3));
    QVERIFY(session.waitForOutcomes());

    QCOMPARE(session.signalsSeen(), QStringList{"logUpload:true"});
    QVERIFY(receiver.object("x.zip") == original);
}

void UploadLifetimeTest::deletingTheUploaderInFlight_data()
{
    QTest::addColumn<QString>("deleteWhen");
    QTest::newRow("right after the call") << "";
    QTest::newRow("headers received") << "request";
    QTest::newRow("waiting for the answer") << "delaying";
}

void UploadLifetimeTest::deletingTheUploaderInFlight()
{
    QFETCH(QString, deleteWhen);
    TestDataDir data;
    data.writeFile("log_upload.zip", randomBytes(2 << 20, 4));
    Receiver::Options options;
    options.delay = 0.5;
    Receiver receiver(options);
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    UploadSession session;
    session.useReceiver(receiver);

    session.uploader()->UploadFile("x.zip");
    if (!deleteWhen.isEmpty())
        QVERIFY(receiver.waitFor(deleteWhen));
    session.deleteUploader();
    // Let the receiver answer into the closed connection, and any posted
    // event of the gone reply run.
    if (!deleteWhen.isEmpty())
        QVERIFY(receiver.waitFor("stored"));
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
