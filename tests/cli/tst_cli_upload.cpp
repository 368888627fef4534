// `logupload upload` and `send` against the local receiver, which checks
// each request's signature itself and stores what it accepts.
#include "cliprocess.h"
#include "common/receiver.h"
#include "common/testdatadir.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

namespace {

const QString kSecretVariable = QStringLiteral("LOGUPLOAD_ACCESS_KEY_SECRET");

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void FillDataDir(const TestDataDir& data)
{
    data.writeFile(QStringLiteral("log/app.log"), QByteArray("started\n").repeated(500));
    data.writeFile(QStringLiteral("database/app.db"), QByteArray(3000, 'x'));
    data.writeFile(QStringLiteral("dump/crash.dmp"), QByteArray(9000, '\0'));
}

quint16 ClosedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort(); // closed again when server goes
}

}

class CliUploadTest : public QObject
{
    Q_OBJECT
private slots:
    void sendStoresTheArchive_data();
    void sendStoresTheArchive();
    void secretSources_data();
    void secretSources();
    void failuresAreExplained_data();
    void failuresAreExplained();
    void refusedAddressesAreExplained_data();
    void refusedAddressesAreExplained();
    void sendStopsWhenPackingFails();
    void hostSchemeIsShownAndUsed_data();
    void hostSchemeIsShownAndUsed();
    void defaultNamesSortByTimeAndDiffer();

private:
    QStringList uploadArgs(const Receiver& receiver, const QString& command) const;
};

QStringList CliUploadTest::uploadArgs(const Receiver& receiver, const QString& command) const
{
    return TestAppArgs() + QStringList{command, "--host", receiver.host(), "--key-id", receiver.options().keyId};
}

void CliUploadTest::sendStoresTheArchive_data()
{
    QTest::addColumn<QString>("object"); // empty: the default name
    QTest::addColumn<QString>("path");   // in the URL; empty: the object name as it is
    QTest::newRow("default name") << QString() << QString();
    QTest::newRow("given name") << QStringLiteral("team/machine-7/2026.zip") << QString();
    QTest::newRow("name with space, non-ASCII, ? and #")
        << QStringLiteral("日志/a b?c#d.zip") << QStringLiteral("%E6%97%A5%E5%BF%97/a%20b%3Fc%23d.zip");
}

void CliUploadTest::sendStoresTheArchive()
{
    QFETCH(QString, object);
    QFETCH(QString, path);

    TestDataDir data;
    QVERIFY(data.isValid());
    FillDataDir(data);
    Receiver receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    const QString archive = data.path() + "/log_upload.zip";
    const QString secret = receiver.options().secret;

    QStringList args = uploadArgs(receiver, QStringLiteral("send"));
    if (!object.isEmpty())
        args << object;
    const CliResult run = RunCli(args, {{kSecretVariable, secret}});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    QVERIFY(!run.out.contains(secret));

    const QStringList stored = receiver.objectNames();
    QCOMPARE(stored.size(), 1);
    const QString name = stored.constFirst();
    if (object.isEmpty())
        QVERIFY2(QRegularExpression("^" + QCoreApplication::applicationName() + R"(/\d{8}T\d{6}Z-[0-9a-f]{16}\.zip$)")
                     .match(name)
                     .hasMatch(),
                 qPrintable(name));
    else
        QCOMPARE(name, object);
    QCOMPARE(receiver.object(name), ReadFile(archive));

    const QStringList lines = run.out.split('\n');
    QVERIFY2(lines.indexOf(QRegularExpression("^Uploading " + QRegularExpression::escape(archive)
                                              + R"( \(\d+(\.\d)? (bytes|KiB)\) as )"
                                              + QRegularExpression::escape(name) + "$"))
                 > 0,
             qPrintable(run.out));
    // The URL as the library requests it.
    const QString url = "http://" + receiver.host() + "/" + (path.isEmpty() ? name : path);
    QVERIFY2(lines.contains("  to " + url), qPrintable(run.out));
    QVERIFY2(QRegularExpression(R"(^Uploaded in \d+\.\d{3} s$)").match(lines.value(lines.size() - 2)).hasMatch(),
             qPrintable(run.out));

    // The same for a script, which also learns the name and address.
    args << QStringLiteral("--json");
    const CliResult json = RunCli(args, {{kSecretVariable, secret}});
    QCOMPARE(json.exitCode, 0);
    const QJsonObject root = json.json();
    QCOMPARE(root.value("ok").toBool(), true);
    QCOMPARE(root.value("pack").toObject().value("ok").toBool(), true);
    const QJsonObject upload = root.value("upload").toObject();
    QCOMPARE(upload.value("ok").toBool(), true);
    const QString jsonName = upload.value("object").toString();
    if (!object.isEmpty())
        QCOMPARE(upload.value("url").toString(), url);
    QCOMPARE(QUrl(upload.value("url").toString()).path(), "/" + jsonName);
    QCOMPARE(QUrl(upload.value("url").toString()).port(), int(receiver.port()));
    QCOMPARE(qint64(upload.value("archiveBytes").toDouble()), QFileInfo(archive).size());
    QCOMPARE(receiver.object(jsonName), ReadFile(archive));
    QVERIFY(!json.out.contains(secret));
}

void CliUploadTest::secretSources_data()
{
    QTest::addColumn<QString>("environment"); // null: not set
    QTest::addColumn<QByteArray>("file");     // null: no --secret-file

    const QByteArray right = Receiver::Options().secret.toUtf8();
    QTest::newRow("environment") << Receiver::Options().secret << QByteArray();
    QTest::newRow("file with a line break") << QString() << right + "\n";
    QTest::newRow("file with CRLF") << QString() << right + "\r\n";
    QTest::newRow("file without a line break") << QString() << right;
    QTest::newRow("file wins over the environment") << QStringLiteral("wrong") << right + "\n";
}

void CliUploadTest::secretSources()
{
    QFETCH(QString, environment);
    QFETCH(QByteArray, file);

    TestDataDir data;
    QVERIFY(data.isValid());
    FillDataDir(data);
    Receiver receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    QStringList args = uploadArgs(receiver, QStringLiteral("send")) << QStringLiteral("a.zip");
    QTemporaryDir secrets;
    if (!file.isNull()) {
        QFile secretFile(secrets.filePath(QStringLiteral("secret")));
        QVERIFY(secretFile.open(QIODevice::WriteOnly));
        secretFile.write(file);
        args << QStringLiteral("--secret-file") << secretFile.fileName();
    }

    const CliResult run = RunCli(args, {{kSecretVariable, environment}});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(receiver.objectNames(), QStringList{"a.zip"});
}

void CliUploadTest::failuresAreExplained_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<int>("status");     // the receiver's forced answer, 0: none
    QTest::addColumn<bool>("closedPort");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("networkError");
    QTest::addColumn<QString>("explanation");

    const QString right = Receiver::Options().secret;
    QTest::newRow("wrong secret") << "send" << "wrong" << 0 << false << "上传文件失败 code:201" << 201
                                  << "Upload failed with QNetworkReply error 201 ContentAccessDenied: the service "
                                     "refused the upload (HTTP 403)";
    QTest::newRow("nothing listens") << "send" << right << 0 << true << "上传文件失败 code:1" << 1
                                     << "Upload failed with QNetworkReply error 1 ConnectionRefusedError";
    QTest::newRow("service unavailable") << "send" << right << 503 << false << "上传文件失败 code:403" << 403
                                         << "Upload failed with QNetworkReply error 403 ServiceUnavailableError";
    QTest::newRow("no such address") << "send" << right << 404 << false << "上传文件失败 code:203" << 203
                                     << "the service has nothing at that address (HTTP 404)";
    QTest::newRow("bad request") << "send" << right << 400 << false << "上传文件失败 code:302" << 302
                                 << "Upload failed with QNetworkReply error 302 ProtocolInvalidOperationError";
    QTest::newRow("upload before any packing") << "upload" << right << 0 << false << "压缩文件打开失败" << -1
                                               << "The upload archive log_upload.zip could not be opened";
}

void CliUploadTest::failuresAreExplained()
{
    QFETCH(QString, command);
    QFETCH(QString, secret);
    QFETCH(int, status);
    QFETCH(bool, closedPort);
    QFETCH(QString, message);
    QFETCH(int, networkError);
    QFETCH(QString, explanation);

    TestDataDir data;
    QVERIFY(data.isValid());
    FillDataDir(data);
    Receiver::Options options;
    options.status = status;
    Receiver receiver(options);
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    QStringList args = TestAppArgs() << command << "--host"
                                     << (closedPort ? QStringLiteral("127.0.0.1:%1").arg(ClosedPort()) : receiver.host())
                                     << "--key-id" << options.keyId << "x.zip";

    const CliResult human = RunCli(args, {{kSecretVariable, secret}});
    QCOMPARE(human.exitCode, 1);
    // The library's text as it is, then what it means.
    const QStringList err = human.err.split('\n');
    const int at = err.indexOf("  " + message);
    QVERIFY2(at > 0 && err.at(0).startsWith("Upload failed after "), qPrintable(human.err));
    QVERIFY2(err.value(at + 1).startsWith("  ") && err.value(at + 1).contains(explanation), qPrintable(human.err));
    QVERIFY(!human.out.contains(QStringLiteral("Uploaded")));

    const CliResult json = RunCli(args << QStringLiteral("--json"), {{kSecretVariable, secret}});
    QCOMPARE(json.exitCode, 1);
    const QJsonObject upload = json.json().value("upload").toObject();
    QCOMPARE(upload.value("ok").toBool(), false);
    const QJsonArray messages = upload.value("messages").toArray();
    QCOMPARE(messages.size(), 1);
    const QJsonObject first = messages.at(0).toObject();
    QCOMPARE(first.value("text").toString(), message);
    QVERIFY(first.value("explanation").toString().contains(explanation));
    QCOMPARE(first.value("networkError").toInt(-1), networkError);
    QCOMPARE(receiver.objectNames(), QStringList());
}

void CliUploadTest::refusedAddressesAreExplained_data()
{
    QTest::addColumn<QString>("host"); // %1: the receiver's port
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("keyId"); // empty: the receiver's
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("cause");

    QTest::newRow("port out of range") << "127.0.0.1:99999" << "x.zip" << "" << "上传文件失败 code:3"
                                       << "the port in --host is not a number from 1 to 65535";
    QTest::newRow("port with more after it") << "127.0.0.1:%1x" << "x.zip" << "" << "上传文件失败 code:3"
                                             << "the port in --host is not a number";
    QTest::newRow("another scheme") << "ftp://127.0.0.1:%1" << "x.zip" << "" << "上传文件失败 code:301"
                                    << "--host names a scheme other than http:// or https://";
    QTest::newRow("mistyped scheme") << "http//127.0.0.1:%1" << "x.zip" << "" << "上传文件失败 code:3"
                                     << "starts with \"//\" (a mistyped \"http://\"?)";
    QTest::newRow("dot segment in the name") << "127.0.0.1:%1" << "a/../b.zip" << "" << "上传文件失败 code:302"
                                             << "the object name has a \".\" or \"..\" segment";
    QTest::newRow("dot pair segment in the name")
        << "127.0.0.1:%1" << "a/.b/c.zip" << "" << "上传文件失败 code:302"
        << "such as a/.b/c.zip, which would go out as a//c.zip";
    QTest::newRow("dot pair segment in the host path") << "127.0.0.1:%1/p/.q" << "x.zip" << ""
                                                       << "上传文件失败 code:3" << "such as /p/.q";
    QTest::newRow("octal IPv4 address") << "0177.0.0.1:%1" << "x.zip" << "" << "上传文件失败 code:3"
                                        << "an IPv4 address in dotted decimal";
    QTest::newRow("line break in the key id") << "127.0.0.1:%1" << "x.zip" << "demo\r\nX-Injected: 1"
                                              << "上传文件失败 code:201" << "--key-id has a control character";
}

void CliUploadTest::refusedAddressesAreExplained()
{
    QFETCH(QString, host);
    QFETCH(QString, object);
    QFETCH(QString, keyId);
    QFETCH(QString, message);
    QFETCH(QString, cause);

    TestDataDir data;
    QVERIFY(data.isValid());
    FillDataDir(data);
    Receiver receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    host.replace(QStringLiteral("%1"), QString::number(receiver.port()));
    if (keyId.isEmpty())
        keyId = receiver.options().keyId;
    QStringList args = TestAppArgs() << "send" << "--host" << host << "--key-id" << keyId << object;

    const CliResult human = RunCli(args, {{kSecretVariable, receiver.options().secret}});
    QCOMPARE(human.exitCode, 1);
    // No address is shown for a request that is not made.
    QVERIFY2(!human.out.contains("  to "), qPrintable(human.out));
    const QStringList err = human.err.split('\n');
    const int at = err.indexOf("  " + message);
    QVERIFY2(at > 0, qPrintable(human.err));
    QVERIFY2(err.value(at + 1).startsWith("  Upload refused before anything was sent")
                 && err.value(at + 1).contains(cause),
             qPrintable(human.err));

    const CliResult json = RunCli(args << QStringLiteral("--json"), {{kSecretVariable, receiver.options().secret}});
    QCOMPARE(json.exitCode, 1);
    const QJsonObject upload = json.json().value("upload").toObject();
    QVERIFY(upload.contains("url") && upload.value("url").isNull());
    const QJsonObject first = upload.value("messages").toArray().at(0).toObject();
    QCOMPARE(first.value("text").toString(), message);
    QVERIFY(first.value("explanation").toString().contains(cause));
    QCOMPARE(receiver.events(QStringLiteral("request")).size(), 0);
}

void CliUploadTest::sendStopsWhenPackingFails()
{
    TestDataDir data;
    QVERIFY(data.isValid());
    data.writeFile(QStringLiteral("database/app.db"), "no log folder");
    Receiver receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));

    const CliResult run = RunCli(uploadArgs(receiver, QStringLiteral("send")) << QStringLiteral("--json"),
                                 {{kSecretVariable, receiver.options().secret}});
    QCOMPARE(run.exitCode, 1);
    const QJsonObject root = run.json();
    QCOMPARE(root.value("pack").toObject().value("ok").toBool(), false);
    QVERIFY(!root.contains("upload"));
    QCOMPARE(receiver.events(QStringLiteral("request")).size(), 0);
}

void CliUploadTest::hostSchemeIsShownAndUsed_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("failure"); // the explanation, empty on success

    QTest::newRow("http:// given") << "http://" << false << 0 << QString();
    QTest::newRow("https:// to an untrusted certificate")
        << "https://" << true << 1
        << "Upload failed with QNetworkReply error 6 SslHandshakeFailedError: the TLS handshake failed";
}

void CliUploadTest::hostSchemeIsShownAndUsed()
{
    QFETCH(QString, scheme);
    QFETCH(bool, tls);
    QFETCH(int, exitCode);
    QFETCH(QString, failure);

    TestDataDir data;
    QVERIFY(data.isValid());
    FillDataDir(data);
    QTemporaryDir keys;
    Receiver::Options options;
    if (tls) {
        // A self-signed certificate that nothing on this machine trusts.
        options.tlsCert = keys.filePath(QStringLiteral("cert.pem"));
        options.tlsKey = keys.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                       "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", options.tlsKey, "-out",
                       options.tlsCert});
        QVERIFY(openssl.waitForFinished(30000) && openssl.exitCode() == 0);
    }
    Receiver receiver(options);
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));

    const QStringList args = TestAppArgs() << "send" << "--host" << scheme + receiver.host() << "--key-id"
                                           << options.keyId << "s.zip";
    const CliResult run = RunCli(args, {{kSecretVariable, options.secret}});
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.out.contains("\n  to " + scheme + receiver.host() + "/s.zip\n"), qPrintable(run.out));
    if (failure.isEmpty()) {
        QCOMPARE(receiver.objectNames(), QStringList{"s.zip"});
    } else {
        QVERIFY2(run.err.contains(failure), qPrintable(run.err));
        QVERIFY(receiver.waitFor(QStringLiteral("tls_failed")));
        QCOMPARE(receiver.objectNames(), QStringList());
    }
}

void CliUploadTest::defaultNamesSortByTimeAndDiffer()
{
    TestDataDir data;
    QVERIFY(data.isValid());
    FillDataDir(data);
    Receiver receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));

    const QStringList args = uploadArgs(receiver, QStringLiteral("send")) << QStringLiteral("--json");
    QStringList names;
    for (int i = 0; i < 2; ++i) {
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const CliResult run = RunCli(args, {{kSecretVariable, receiver.options().secret}});
        const QDateTime after = QDateTime::currentDateTimeUtc();
        QCOMPARE(run.exitCode, 0);
        const QString name = run.json().value("upload").toObject().value("object").toString();
        // The time in the name is the time of the run, in UTC.
        QDateTime stamp = QDateTime::fromString(name.mid(QCoreApplication::applicationName().size() + 1, 16), QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        stamp.setTimeSpec(Qt::UTC);
        QVERIFY2(stamp.isValid() && stamp.toSecsSinceEpoch() >= before.toSecsSinceEpoch()
                     && stamp.toSecsSinceEpoch() <= after.toSecsSinceEpoch(),
                 qPrintable(name));
        names << name;
        // The next run falls in a later second: once the clock is past the
        // second this run ended in.
        if (i == 0)
            QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTimeUtc().toSecsSinceEpoch() > after.toSecsSinceEpoch(),
                                     10000);
    }
    QVERIFY2(names.at(0) < names.at(1), qPrintable(names.join(' ')));
    QCOMPARE(receiver.objectNames(), (QStringList{names.at(0), names.at(1)}));
}

QTEST_GUILESS_MAIN(CliUploadTest)
#include "tst_cli_upload.moc"
