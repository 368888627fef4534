// `logupload upload` and `send` against the local receiver, which checks
// each request's signature itself and stores what it accepts.
#include "cliprocess.h"
#include "common/heldfile.h"
#include "common/receiver.h"
#include "common/testdatadir.h"
#include "upload/testpki.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMetaEnum>
#include <QNetworkReply>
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
    void unreadableArchiveIsNotMissing();
    void refusedSettingsAreExplained_data();
    void refusedSettingsAreExplained();
    void sendStopsWhenPackingFails();
    void bucketIsSigned_data();
    void bucketIsSigned();
    void httpsTrustsTheGivenAuthorities_data();
    void httpsTrustsTheGivenAuthorities();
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
    QTest::addColumn<double>("clockOffset"); // the receiver's clock ahead of this one
    QTest::addColumn<bool>("closedPort");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("networkError");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QString>("serverErrorCode");
    QTest::addColumn<QString>("text"); // part of the library's text
    QTest::addColumn<QString>("hint"); // empty: none

    const QString right = Receiver::Options().secret;
    QTest::newRow("wrong secret") << "send" << "wrong" << 0 << 0.0 << false << "SignatureMismatch" << 201 << 403
                                  << "SignatureDoesNotMatch" << "the access key secret does not match the key id"
                                  << "check the secret (LOGUPLOAD_ACCESS_KEY_SECRET or --secret-file) and --key-id";
    QTest::newRow("clock an hour behind the service")
        << "send" << right << 0 << 3600.0 << false << "ClockSkewed" << 201 << 403 << "RequestTimeTooSkewed"
        << "this computer's clock is too far from the right time" << "";
    QTest::newRow("nothing listens") << "send" << right << 0 << 0.0 << true << "NetworkFailed" << 1 << 0 << ""
                                     << "the server refused the connection" << "check --host";
    QTest::newRow("service unavailable") << "send" << right << 503 << 0.0 << false << "ServerRefused" << 403 << 503
                                         << "ServiceUnavailable" << "the service is unavailable for now" << "";
    QTest::newRow("no such address") << "send" << right << 404 << 0.0 << false << "ServerRefused" << 203 << 404
                                     << "NoSuchKey" << "the service has nothing at that address (HTTP 404)"
                                     << "check the path part of --host";
    QTest::newRow("bad request") << "send" << right << 400 << 0.0 << false << "ServerRefused" << 302 << 400
                                 << "InvalidRequest" << "the server did not accept the request as sent" << "";
    QTest::newRow("upload before any packing") << "upload" << right << 0 << 0.0 << false << "NoArchive" << 0 << 0
                                               << "" << "There is no log_upload.zip to send"
                                               << "run '" CLI_NAME " pack' first, or use '" CLI_NAME " send'";
}

void CliUploadTest::failuresAreExplained()
{
    QFETCH(QString, command);
    QFETCH(QString, secret);
    QFETCH(int, status);
    QFETCH(double, clockOffset);
    QFETCH(bool, closedPort);
    QFETCH(QString, code);
    QFETCH(int, networkError);
    QFETCH(int, httpStatus);
    QFETCH(QString, serverErrorCode);
    QFETCH(QString, text);
    QFETCH(QString, hint);

    TestDataDir data;
    QVERIFY(data.isValid());
    FillDataDir(data);
    Receiver::Options options;
    options.status = status;
    options.clockOffset = clockOffset;
    Receiver receiver(options);
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    QStringList args = TestAppArgs() << command << "--host"
                                     << (closedPort ? QStringLiteral("127.0.0.1:%1").arg(ClosedPort()) : receiver.host())
                                     << "--key-id" << options.keyId << "x.zip";

    const CliResult human = RunCli(args, {{kSecretVariable, secret}});
    QCOMPARE(human.exitCode, 1);
    // The library's text, what came with it, and what to check.
    const QStringList err = human.err.split('\n');
    QVERIFY2(err.at(0).startsWith("Upload failed after ") && err.value(1).startsWith("  ")
                 && err.value(1).contains(text) && err.value(2).startsWith("  (" + code),
             qPrintable(human.err));
    if (!serverErrorCode.isEmpty())
        QVERIFY2(err.value(2).contains("service code " + serverErrorCode), qPrintable(human.err));
    QCOMPARE(err.value(3), hint.isEmpty() ? QString() : "  Hint: " + hint + ".");
    QVERIFY(!human.out.contains(QStringLiteral("Uploaded")));
    // Nothing is said of an upload that nothing was there for.
    QCOMPARE(human.out.contains(QStringLiteral("Uploading")), command == QLatin1String("send"));

    const CliResult json = RunCli(args << QStringLiteral("--json"), {{kSecretVariable, secret}});
    QCOMPARE(json.exitCode, 1);
    QCOMPARE(json.json().value("exitStatus").toInt(), 1);
    const QJsonObject upload = json.json().value("upload").toObject();
    QCOMPARE(upload.value("ok").toBool(), false);
    const QJsonObject result = upload.value("result").toObject();
    QCOMPARE(result.value("code").toString(), code);
    QVERIFY2(result.value("text").toString().contains(text), qPrintable(result.value("text").toString()));
    QCOMPARE(result.value("networkError").toInt(-1), networkError);
    QCOMPARE(result.value("networkErrorName").toString(),
             QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(networkError)));
    QCOMPARE(result.value("httpStatus").toInt(0), httpStatus);
    QCOMPARE(result.value("httpStatus").isNull(), httpStatus == 0);
    QCOMPARE(result.value("serverErrorCode").toString(), serverErrorCode);
    QCOMPARE(result.value("hint").toString(), hint);
    QVERIFY(result.value("setting").isNull() && result.value("folder").isNull());
    QCOMPARE(upload.value("archiveBytes").isNull(), command == QLatin1String("upload"));
    QCOMPARE(receiver.objectNames(), QStringList());
}

// A log_upload.zip that stands there but can't be opened is not taken for
// a missing one.
void CliUploadTest::unreadableArchiveIsNotMissing()
{
    TestDataDir data;
    QVERIFY(data.isValid());
    FillDataDir(data);
    Receiver receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    const QString archive = data.path() + "/log_upload.zip";
#ifdef Q_OS_WIN
    QCOMPARE(RunCli(TestAppArgs() << "pack").exitCode, 0);
    const HeldFile held(archive, QStringLiteral("exclusive"));
    QVERIFY2(held.isHeld(), qPrintable(held.errorString()));
#else
    // Root reads any file whatever its mode; no one opens a folder as one.
    data.makeDir(QStringLiteral("log_upload.zip"));
#endif

    const QStringList args = uploadArgs(receiver, QStringLiteral("upload")) << QStringLiteral("x.zip");
    const CliResult human = RunCli(args, {{kSecretVariable, receiver.options().secret}});
    QCOMPARE(human.exitCode, 1);
    QVERIFY2(human.err.contains(QStringLiteral("\n  log_upload.zip can't be opened: another program holds it, or "
                                               "it may not be read.\n  (ArchiveUnreadable)\n")),
             qPrintable(human.err));
    QVERIFY2(!human.err.contains(QStringLiteral("pack' first")), qPrintable(human.err));
    QVERIFY(!human.out.contains(QStringLiteral("Uploading")));
    const CliResult json = RunCli(args + QStringList{"--json"}, {{kSecretVariable, receiver.options().secret}});
    QCOMPARE(json.json().value("upload").toObject().value("result").toObject().value("code").toString(),
             QStringLiteral("ArchiveUnreadable"));
    QCOMPARE(receiver.events(QStringLiteral("request")).size(), 0);
}

void CliUploadTest::refusedSettingsAreExplained_data()
{
    QTest::addColumn<QString>("host"); // %1: the receiver's port
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("keyId"); // empty: the receiver's
    QTest::addColumn<QString>("bucket"); // empty: no --bucket
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("hint");

    QTest::newRow("port out of range") << "127.0.0.1:99999" << "x.zip" << "" << "" << "Host"
                                       << "the port in the host setting is not a number from 1 to 65535"
                                       << "check --host";
    QTest::newRow("port with more after it") << "127.0.0.1:%1x" << "x.zip" << "" << "" << "Host"
                                             << "the port in the host setting is not a number" << "check --host";
    QTest::newRow("another scheme") << "ftp://127.0.0.1:%1" << "x.zip" << "" << "" << "Host"
                                    << "the host setting names a scheme other than http:// or https://"
                                    << "check --host";
    QTest::newRow("mistyped scheme") << "http//127.0.0.1:%1" << "x.zip" << "" << "" << "Host"
                                     << "starts with \"//\" (a mistyped \"http://\"?)" << "check --host";
    QTest::newRow("dot segment in the name") << "127.0.0.1:%1" << "a/../b.zip" << "" << "" << "ObjectName"
                                             << "the object name has a \".\" or \"..\" segment" << "check OBJECT";
    QTest::newRow("dot pair segment in the name") << "127.0.0.1:%1" << "a/.b/c.zip" << "" << "" << "ObjectName"
                                                  << "(such as a/.b/c.zip" << "check OBJECT";
    QTest::newRow("dot pair segment in the host path") << "127.0.0.1:%1/p/.q" << "x.zip" << "" << "" << "Host"
                                                       << "(such as /p/.q, which Qt's HTTP layer drops)" << "check --host";
    QTest::newRow("octal IPv4 address") << "0177.0.0.1:%1" << "x.zip" << "" << "" << "Host"
                                        << "an IPv4 address in dotted decimal" << "check --host";
    QTest::newRow("line break in the key id") << "127.0.0.1:%1" << "x.zip" << "demo\r\nX-Injected: 1" << ""
                                              << "AccessKeyId" << "the access key id has a control character"
                                              << "check --key-id";
    QTest::newRow("bucket name the service can't have") << "127.0.0.1:%1" << "x.zip" << "" << "Logs_2026"
                                                         << "Bucket" << "the bucket name is not one the service can have"
                                                         << "check --bucket";
}

void CliUploadTest::refusedSettingsAreExplained()
{
    QFETCH(QString, host);
    QFETCH(QString, object);
    QFETCH(QString, keyId);
    QFETCH(QString, bucket);
    QFETCH(QString, setting);
    QFETCH(QString, cause);
    QFETCH(QString, hint);

    TestDataDir data;
    QVERIFY(data.isValid());
    FillDataDir(data);
    Receiver receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    host.replace(QStringLiteral("%1"), QString::number(receiver.port()));
    if (keyId.isEmpty())
        keyId = receiver.options().keyId;
    QStringList args = TestAppArgs() << "send" << "--host" << host << "--key-id" << keyId << object;
    if (!bucket.isEmpty())
        args << "--bucket" << bucket;

    const CliResult human = RunCli(args, {{kSecretVariable, receiver.options().secret}});
    QCOMPARE(human.exitCode, 1);
    // Nothing is said of an upload, nor an address shown, for a request
    // that is not made.
    QVERIFY2(!human.out.contains("Uploading") && !human.out.contains("  to "), qPrintable(human.out));
    const QStringList err = human.err.split('\n');
    QVERIFY2(err.at(0).startsWith("Upload failed after ") && err.value(1).startsWith("  Not sent: ")
                 && err.value(1).contains(cause) && err.value(2).startsWith("  (SettingRefused, setting " + setting)
                 && err.value(3) == "  Hint: " + hint + ".",
             qPrintable(human.err));

    const CliResult json = RunCli(args << QStringLiteral("--json"), {{kSecretVariable, receiver.options().secret}});
    QCOMPARE(json.exitCode, 1);
    const QJsonObject upload = json.json().value("upload").toObject();
    QVERIFY(upload.contains("url") && upload.value("url").isNull());
    QVERIFY(upload.contains("archiveBytes") && upload.value("archiveBytes").isNull());
    const QJsonObject result = upload.value("result").toObject();
    QCOMPARE(result.value("code").toString(), QStringLiteral("SettingRefused"));
    QCOMPARE(result.value("setting").toString(), setting);
    QVERIFY(result.value("text").toString().contains(cause));
    QCOMPARE(receiver.events(QStringLiteral("request")).size(), 0);
}

void CliUploadTest::sendStopsWhenPackingFails()
{
    TestDataDir data;
    QVERIFY(data.isValid());
    data.writeFile(QStringLiteral("database/app.db"), "no log folder");
    Receiver receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));

    const QStringList args = uploadArgs(receiver, QStringLiteral("send"));
    const CliResult human = RunCli(args, {{kSecretVariable, receiver.options().secret}});
    QCOMPARE(human.exitCode, 1);
    QVERIFY2(!human.out.contains(QStringLiteral("Uploading")) && !human.err.contains(QStringLiteral("Upload ")),
             qPrintable(human.out + human.err));
    const CliResult run = RunCli(args + QStringList{"--json"}, {{kSecretVariable, receiver.options().secret}});
    QCOMPARE(run.exitCode, 1);
    const QJsonObject root = run.json();
    QCOMPARE(root.value("pack").toObject().value("ok").toBool(), false);
    QVERIFY(!root.contains("upload"));
    QCOMPARE(receiver.events(QStringLiteral("request")).size(), 0);
}

void CliUploadTest::bucketIsSigned_data()
{
    QTest::addColumn<QString>("served"); // the receiver's bucket
    QTest::addColumn<QString>("bucket"); // --bucket; empty: none
    QTest::addColumn<QString>("code");

    QTest::newRow("the default bucket") << "kpl-logs" << "" << "Success";
    QTest::newRow("another bucket given") << "other-bucket" << "other-bucket" << "Success";
    QTest::newRow("another bucket served, none given") << "other-bucket" << "" << "SignatureMismatch";
    QTest::newRow("the default served, another given") << "kpl-logs" << "other-bucket" << "SignatureMismatch";
}

void CliUploadTest::bucketIsSigned()
{
    QFETCH(QString, served);
    QFETCH(QString, bucket);
    QFETCH(QString, code);

    TestDataDir data;
    QVERIFY(data.isValid());
    FillDataDir(data);
    Receiver::Options options;
    options.bucket = served;
    Receiver receiver(options);
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    QStringList args = uploadArgs(receiver, QStringLiteral("send")) << "b.zip" << "--json";
    if (!bucket.isEmpty())
        args << "--bucket" << bucket;

    const CliResult run = RunCli(args, {{kSecretVariable, options.secret}});
    QCOMPARE(run.exitCode, code == QLatin1String("Success") ? 0 : 1);
    QCOMPARE(run.json().value("upload").toObject().value("result").toObject().value("code").toString(), code);
    // The receiver signs the resource /BUCKET/OBJECT with its own bucket.
    const QList<QJsonObject> requests = receiver.events(QStringLiteral("stored"))
                                        + receiver.events(QStringLiteral("refused"));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).value("bucket").toString(), served);
    QCOMPARE(receiver.objectNames(), code == QLatin1String("Success") ? QStringList{"b.zip"} : QStringList());
}

void CliUploadTest::httpsTrustsTheGivenAuthorities_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("caFile"); // the authority given with --ca-file, empty: none
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("failure"); // part of the text, empty on success

    QTest::newRow("http:// given") << "http://" << false << "" << 0 << QString();
    QTest::newRow("https:// to a private authority, not given")
        << "https://" << true << "" << 1 << "the secure connection could not be set up";
    QTest::newRow("https:// to a private authority given with --ca-file")
        << "https://" << true << "ca" << 0 << QString();
    QTest::newRow("https:// with another authority given")
        << "https://" << true << "other-ca" << 1 << "the secure connection could not be set up";
}

void CliUploadTest::httpsTrustsTheGivenAuthorities()
{
    QFETCH(QString, scheme);
    QFETCH(bool, tls);
    QFETCH(QString, caFile);
    QFETCH(int, exitCode);
    QFETCH(QString, failure);

    TestDataDir data;
    QVERIFY(data.isValid());
    FillDataDir(data);
    TestPki pki;
    Receiver::Options options;
    if (tls) {
        QVERIFY2(pki.makeServer(QStringLiteral("server"), QStringLiteral("ca")), qPrintable(pki.errorString()));
        QVERIFY2(pki.makeServer(QStringLiteral("other"), QStringLiteral("other-ca")), qPrintable(pki.errorString()));
        options.tlsCert = pki.path(QStringLiteral("server.pem"));
        options.tlsKey = pki.path(QStringLiteral("server.key"));
    }
    Receiver receiver(options);
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));

    QStringList args = TestAppArgs() << "send" << "--host" << scheme + receiver.host() << "--key-id"
                                     << options.keyId << "s.zip";
    if (!caFile.isEmpty())
        args << "--ca-file" << pki.path(caFile + ".pem");
    const CliResult run = RunCli(args, {{kSecretVariable, options.secret}});
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.out.contains("\n  to " + scheme + receiver.host() + "/s.zip\n"), qPrintable(run.out));
    if (failure.isEmpty()) {
        QCOMPARE(receiver.objectNames(), QStringList{"s.zip"});
    } else {
        QVERIFY2(run.err.contains(failure) && run.err.contains("(NetworkFailed, QNetworkReply error 6 "
                                                               "SslHandshakeFailedError)")
                     && run.err.contains("Hint: for a server whose authority is not one of the system's, give "
                                         "its certificate with --ca-file."),
                 qPrintable(run.err));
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
