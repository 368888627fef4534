// A connection that drops before the answer. Qt's HTTP layer then sends the
// same PUT again by itself, up to three more times (Qt 5 and Qt 6 alike; no
// setting turns it off short of a body that can't be rewound), and the
// library leaves it so: an upload is one object under one name, so sending
// it again stores the same bytes again. What must hold is that every send
// is the whole request as signed, and that the upload is reported once, as
// failed. Cost: two small uploads.
#include "captureserver.h"
#include "uploadsession.h"

#include "common/testdatadir.h"

#include <QCryptographicHash>
#include <QtTest>

class UploadResendTest : public QObject
{
    Q_OBJECT
private slots:
    void eachSendIsTheWholeSignedRequest_data();
    void eachSendIsTheWholeSignedRequest();
};

void UploadResendTest::eachSendIsTheWholeSignedRequest_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("closed without an answer") << "close";
    QTest::newRow("answered with garbage") << "garbage";
}

void UploadResendTest::eachSendIsTheWholeSignedRequest()
{
    QFETCH(QString, answer);
    TestDataDir data;
    QVERIFY(data.isValid());
    const QByteArray archive = randomBytes(256 * 1024, 2);
    data.writeFile(QStringLiteral("log_upload.zip"), archive);
    CaptureServer server({QStringLiteral("--answer"), answer});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    UploadSession session;
    session.uploader()->SetUploadParams(CaptureServer::keyId(), CaptureServer::secret(),
                                        QStringLiteral("127.0.0.1:%1").arg(server.port()));

    session.uploader()->UploadFile(QStringLiteral("r/x.zip"));
    QVERIFY(session.waitForOutcomes());
    QTest::qWait(100); // a send after the outcome would be one too many

    QCOMPARE(session.signalsSeen(), (QStringList{UploadSession::failure(2), "logUpload:false"}));
    // Each printed as it arrived, but the pipe may bring them later.
    QTRY_VERIFY(!server.events(QStringLiteral("request")).isEmpty());
    const QList<QJsonObject> sends = server.events(QStringLiteral("request"));
    QVERIFY2(sends.size() >= 1 && sends.size() <= 4, qPrintable(QString::number(sends.size())));
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Md5).toHex());
    for (const QJsonObject& send : sends) {
        // The same line, Date and Authorization, and the whole body.
        QCOMPARE(send.value("head").toString(), sends.first().value("head").toString());
        QCOMPARE(send.value("line").toString(), QStringLiteral("PUT /r/x.zip HTTP/1.1"));
        QCOMPARE(send.value("signed_name").toString(), QStringLiteral("r/x.zip"));
        QCOMPARE(send.value("size").toInt(), archive.size());
        QCOMPARE(send.value("md5").toString(), md5);
    }
    qInfo("%d sends in all", int(sends.size()));
}

QTEST_GUILESS_MAIN(UploadResendTest)
#include "tst_upload_resend.moc"
