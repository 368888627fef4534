// What the access key id and the secret can do to the request. The key id
// goes into the Authorization header as it is, so one with a control
// character (CR, LF, NUL, tab...) would end that header and add others, or
// a second request after it: it is refused from inside UploadFile, with
// nothing connected to. Every other key id, and a secret of any characters
// (it is only hashed), goes out in a request whose head holds the headers
// the library and Qt set and no other, signed as the capture server checks
// with its own HMAC over the secret's UTF-8 bytes.
// Cost: one Python server, about 90 small uploads or refusals, under 2 s.
#include "captureserver.h"
#include "uploadsession.h"

#include "common/testdatadir.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

// Code points that are control characters: C0, DEL and two of C1.
QList<char16_t> ControlCharacters()
{
    QList<char16_t> controls;
    for (char16_t c = 0; c < 0x20; ++c)
        controls << c;
    return controls << 0x7f << 0x85 << 0x9f;
}

QString Named(char16_t c)
{
    return QStringLiteral("U+%1").arg(int(c), 4, 16, QLatin1Char('0'));
}

// The secrets that must sign, by row name; each row has a key id of its
// own, which the server knows.
QList<QPair<QString, QString>> Secrets()
{
    QList<QPair<QString, QString>> secrets;
    for (const char16_t c : ControlCharacters())
        secrets << qMakePair("secret with " + Named(c), QStringLiteral("sec") + QChar(c) + QStringLiteral("ret"));
    secrets << qMakePair(QStringLiteral("secret with CR LF and a request"),
                         QStringLiteral("s\r\nX-Injected: 1\r\n\r\nPUT /x HTTP/1.1"))
            << qMakePair(QStringLiteral("non-ASCII secret"), QString::fromUtf8("密钥-é-😀"))
            << qMakePair(QStringLiteral("secret of 100 line feeds"), QString(100, QLatin1Char('\n')))
            << qMakePair(QStringLiteral("empty secret"), QString());
    return secrets;
}

QString SecretKeyId(int row)
{
    return QStringLiteral("secret-row-%1").arg(row);
}

// Key ids without a control character, which are sent.
const char* const kSendableKeyIds[] = {"key id with spaces", "密钥-id-é", "a:b", "!#$%&'*+-.^_`|~\"(),/;<=>?@[]{}"};

// The names of the header lines in a request head.
QStringList HeaderNames(const QString& head)
{
    QStringList names;
    const QStringList lines = head.split(QStringLiteral("\r\n"));
    for (int i = 1; i < lines.size(); ++i)
        names << lines[i].section(QLatin1Char(':'), 0, 0);
    return names;
}

}

class UploadSettingsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void keyIdWithAControlCharacterIsRefused_data();
    void keyIdWithAControlCharacterIsRefused();
    void refusalsConnectedNowhere();
    void keyIdsOfOtherCharactersAreSent_data();
    void keyIdsOfOtherCharactersAreSent();
    void secretsOfAnyCharactersSign_data();
    void secretsOfAnyCharactersSign();

private:
    void uploadAndCheck(const QString& keyId, const QString& secret);

    std::unique_ptr<TestDataDir> data_;
    std::unique_ptr<CaptureServer> server_;
    // Kept alive until the check that nothing was connected to.
    std::vector<std::unique_ptr<UploadSession>> refused_;
};

void UploadSettingsTest::initTestCase()
{
    data_.reset(new TestDataDir);
    QVERIFY(data_->isValid());
    data_->writeFile(QStringLiteral("log_upload.zip"), randomBytes(2048, 21));
    server_.reset(new CaptureServer);
    // The key pair of every row that sends: the server knows them all.
    const QList<QPair<QString, QString>> secrets = Secrets();
    for (int row = 0; row < secrets.size(); ++row)
        server_->addKey(SecretKeyId(row), secrets[row].second);
    for (const char* keyId : kSendableKeyIds)
        server_->addKey(QString::fromUtf8(keyId), CaptureServer::secret());
    QVERIFY2(server_->start(), qPrintable(server_->errorString()));
}

void UploadSettingsTest::keyIdWithAControlCharacterIsRefused_data()
{
    QTest::addColumn<QString>("keyId");
    for (const char16_t c : ControlCharacters())
        QTest::newRow(qPrintable("key id with " + Named(c)))
            << QStringLiteral("demo") + QChar(c) + QStringLiteral("X-Injected: 1");
    QTest::newRow("a second request after the header")
        << "demo\r\n\r\nPUT /other.zip HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
    QTest::newRow("a control character alone") << QStringLiteral("\n");
}

void UploadSettingsTest::keyIdWithAControlCharacterIsRefused()
{
    QFETCH(QString, keyId);
    refused_.emplace_back(new UploadSession);
    const UploadSession& session = *refused_.back();
    session.uploader()->SetUploadParams(keyId, CaptureServer::secret(),
                                        QStringLiteral("127.0.0.1:%1").arg(server_->port()));

    session.uploader()->UploadFile(QStringLiteral("x.zip"));

    // ContentAccessDenied, what the service answers a key id it does not
    // know, from inside the call and before any network manager exists.
    QCOMPARE(session.signalsSeen(), (QStringList{UploadSession::failure(201), "logUpload:false"}));
    QVERIFY(!session.uploader()->networkManager);
}

void UploadSettingsTest::refusalsConnectedNowhere()
{
    QTest::qWait(300);
    QCOMPARE(server_->events(QStringLiteral("connected")).size(), 0);
    refused_.clear();
}

void UploadSettingsTest::keyIdsOfOtherCharactersAreSent_data()
{
    QTest::addColumn<QString>("keyId");
    for (const char* keyId : kSendableKeyIds)
        QTest::newRow(keyId) << QString::fromUtf8(keyId);
    QTest::newRow("the capture server's own") << CaptureServer::keyId();
}

void UploadSettingsTest::keyIdsOfOtherCharactersAreSent()
{
    QFETCH(QString, keyId);
    uploadAndCheck(keyId, CaptureServer::secret());
    if (QTest::currentTestFailed())
        return;
    // The header carries the key id's UTF-8 bytes as they are.
    const QString head = server_->events(QStringLiteral("request")).last().value("head").toString();
    const QRegularExpression authorization("\r\nAuthorization: OSS " + QRegularExpression::escape(keyId)
                                           + ":[A-Za-z0-9+/]{27}=\r\n");
    QVERIFY2(authorization.match(head + "\r\n").hasMatch(), qPrintable(head));
}

void UploadSettingsTest::secretsOfAnyCharactersSign_data()
{
    QTest::addColumn<QString>("keyId");
    QTest::addColumn<QString>("secret");
    const QList<QPair<QString, QString>> secrets = Secrets();
    for (int row = 0; row < secrets.size(); ++row)
        QTest::newRow(qPrintable(secrets[row].first)) << SecretKeyId(row) << secrets[row].second;
}

void UploadSettingsTest::secretsOfAnyCharactersSign()
{
    QFETCH(QString, keyId);
    QFETCH(QString, secret);
    uploadAndCheck(keyId, secret);
    if (QTest::currentTestFailed())
        return;
    // Only hashed: none of it goes out.
    if (secret.size() > 3)
        QVERIFY(!server_->events(QStringLiteral("request")).last().value("head").toString().contains(secret));
}

void UploadSettingsTest::uploadAndCheck(const QString& keyId, const QString& secret)
{
    const int before = server_->events(QStringLiteral("request")).size();
    UploadSession session;
    session.uploader()->SetUploadParams(keyId, secret, QStringLiteral("127.0.0.1:%1").arg(server_->port()));

    session.uploader()->UploadFile(QStringLiteral("s/x.zip"));
    QVERIFY(session.waitForOutcomes());

    QCOMPARE(session.signalsSeen(), QStringList{"logUpload:true"});
    // Printed before the answer went out, but the pipe may bring it later.
    QTRY_COMPARE(server_->events(QStringLiteral("request")).size(), before + 1);
    const QList<QJsonObject> requests = server_->events(QStringLiteral("request"));
    const QJsonObject request = requests.last();
    // Signed with the secret's UTF-8 bytes, as the server's HMAC finds.
    QCOMPARE(request.value("signed_name").toString(), QStringLiteral("s/x.zip"));
    QCOMPARE(request.value("line").toString(), QStringLiteral("PUT /s/x.zip HTTP/1.1"));
    // The library's three headers and Qt's own, each once, and nothing else.
    QStringList names = HeaderNames(request.value("head").toString());
    names.sort();
    QCOMPARE(names, (QStringList{"Accept-Encoding", "Accept-Language", "Authorization", "Connection",
                                 "Content-Length", "Date", "Host", "User-Agent"}));
}

QTEST_GUILESS_MAIN(UploadSettingsTest)
#include "tst_upload_settings.moc"
