// The command line of logupload: help, version, and every way of asking
// wrongly, which must end with exit status 2 before anything is packed or
// sent.
#include "cliprocess.h"
#include "common/testdatadir.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class CliUsageTest : public QObject
{
    Q_OBJECT
private slots:
    void helpDocumentsEveryOption_data();
    void helpDocumentsEveryOption();
    void versionIsTheProjectVersion();
    void badUsageExitsWithTwo_data();
    void badUsageExitsWithTwo();
    void secretOnTheCommandLineIsRefused_data();
    void secretOnTheCommandLineIsRefused();
};

void CliUsageTest::helpDocumentsEveryOption_data()
{
    QTest::addColumn<QString>("text");
    for (const char* text : {"--org <NAME>", "--app <NAME>", "--host <HOST>", "--key-id <ID>",
                             "--bucket <NAME>", "(default: kpl-logs)", "--ca-file <PEM>", "--secret-file <FILE>",
                             "--json", "--help", "--version", "pack", "upload [OBJECT]", "send [OBJECT]",
                             "LOGUPLOAD_ACCESS_KEY_SECRET", "https://", "XDG_DATA_HOME",
                             "redrawn on one line of stderr", "Ctrl-C or SIGTERM cancels what runs",
                             "Exit status: 0 success, 1 packing or upload failed, 2 bad usage,\n"
                             "130 interrupted (Ctrl-C or SIGTERM)."})
        QTest::newRow(text) << QString::fromLatin1(text);
}

void CliUsageTest::helpDocumentsEveryOption()
{
    QFETCH(QString, text);
    const CliResult run = RunCli({QStringLiteral("--help")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(text), qPrintable(run.out));
    QVERIFY(run.err.isEmpty());
}

void CliUsageTest::versionIsTheProjectVersion()
{
    const CliResult run = RunCli({QStringLiteral("--version")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral(CLI_NAME " " PROJECT_VERSION "\n"));
}

void CliUsageTest::badUsageExitsWithTwo_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("secretFileContent"); // null: no file; else --secret-file FILE is added
    QTest::addColumn<QByteArray>("caFileContent");  // null: no file; else --ca-file FILE is added
    QTest::addColumn<QString>("envSecret");
    QTest::addColumn<QString>("complaint");

    const QString none;
    const QStringList upload{"upload", "--host", "127.0.0.1:9", "--key-id", "id"};
    const QByteArray noCa;
    QTest::newRow("no command") << QStringList{} << none << noCa << none << "no command given";
    QTest::newRow("unknown command") << QStringList{"push"} << none << noCa << none << "unknown command 'push'";
    QTest::newRow("pack takes no object") << QStringList{"pack", "a.zip"} << none << noCa << none
                                          << "too many arguments for pack: 'a.zip'";
    QTest::newRow("upload takes one object") << (upload + QStringList{"a.zip", "b.zip"}) << none << noCa << "s"
                                             << "too many arguments for upload: 'b.zip'";
    QTest::newRow("empty object") << (upload + QStringList{""}) << none << noCa << "s" << "OBJECT is empty";
    QTest::newRow("unknown option") << QStringList{"pack", "--verbose"} << none << noCa << none
                                    << "Unknown option 'verbose'";
    QTest::newRow("option without value") << QStringList{"pack", "--app"} << none << noCa << none
                                          << "Missing value after '--app'";
    QTest::newRow("empty host") << QStringList{"send", "--host", "", "--key-id", "id"} << none << noCa << "s"
                                << "--host needs a non-empty value";
    QTest::newRow("upload without host") << QStringList{"upload", "--key-id", "id"} << none << noCa << "s"
                                         << "upload needs --host HOST";
    QTest::newRow("send without key id") << QStringList{"send", "--host", "h"} << none << noCa << "s"
                                         << "send needs --key-id ID";
    QTest::newRow("no secret at all") << upload << none << noCa << none
                                      << "no access key secret: set the environment variable "
                                         "LOGUPLOAD_ACCESS_KEY_SECRET or give --secret-file FILE";
    QTest::newRow("empty secret variable") << upload << none << noCa << "" << "no access key secret";
    QTest::newRow("empty secret file") << upload << "" << noCa << "s" << "is empty";
    QTest::newRow("secret file of one line break") << upload << "\n" << noCa << "s" << "is empty";
    QTest::newRow("missing secret file") << (upload + QStringList{"--secret-file", "/nonexistent/secret"}) << none
                                         << noCa << "s" << "cannot read the secret file /nonexistent/secret";
    const QStringList pack{"pack", "--ca-file"};
    QTest::newRow("missing CA file") << (pack + QStringList{"/nonexistent/ca.pem"}) << none << noCa << none
                                     << "cannot read the --ca-file /nonexistent/ca.pem";
    QTest::newRow("CA file that is a folder") << (pack + QStringList{"/"}) << none << noCa << none
                                              << "cannot read the --ca-file /";
    QTest::newRow("empty CA file") << QStringList{"pack"} << none << QByteArray("") << none
                                   << "holds no certificate in PEM form";
    QTest::newRow("CA file without a certificate")
        << QStringList{"pack"} << none << QByteArray("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n")
        << none << "holds no certificate in PEM form (-----BEGIN CERTIFICATE-----)";
    QTest::newRow("CA file with a broken certificate")
        << QStringList{"pack"} << none << QByteArray("-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n")
        << none << "holds no certificate in PEM form";
    QTest::newRow("CA file for an upload")
        << upload << none << QByteArray("no certificate here") << "s" << "holds no certificate";
    QTest::newRow("empty bucket") << (upload + QStringList{"--bucket", ""}) << none << noCa << "s"
                                  << "--bucket needs a non-empty value";
}

void CliUsageTest::badUsageExitsWithTwo()
{
    QFETCH(QStringList, args);
    QFETCH(QString, secretFileContent);
    QFETCH(QByteArray, caFileContent);
    QFETCH(QString, envSecret);
    QFETCH(QString, complaint);

    TestDataDir data;
    QVERIFY(data.isValid());
    data.writeFile(QStringLiteral("log/a.log"), "a");
    data.writeFile(QStringLiteral("database/a.db"), "b");
    QTemporaryDir secrets;
    if (!secretFileContent.isNull()) {
        QFile file(secrets.filePath(QStringLiteral("secret")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(secretFileContent.toUtf8());
        file.close();
        args << QStringLiteral("--secret-file") << file.fileName();
    }
    if (!caFileContent.isNull()) {
        QFile file(secrets.filePath(QStringLiteral("ca.pem")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(caFileContent);
        file.close();
        args << QStringLiteral("--ca-file") << file.fileName();
    }
    const CliResult run = RunCli(TestAppArgs() + args, {{QStringLiteral("LOGUPLOAD_ACCESS_KEY_SECRET"), envSecret}});

    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(complaint), qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("Try '" CLI_NAME " --help'")), qPrintable(run.err));
    QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
    // Nothing was packed.
    QCOMPARE(QDir(data.path()).entryList(QDir::Files), QStringList());
}

void CliUsageTest::secretOnTheCommandLineIsRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("option");

    const QStringList send{"send", "--host", "127.0.0.1:9", "--key-id", "id"};
    QTest::newRow("--secret VALUE") << (send + QStringList{"--secret", "hunter2"}) << "--secret";
    QTest::newRow("--secret=VALUE") << (send + QStringList{"--secret=hunter2"}) << "--secret";
    QTest::newRow("--access-key-secret VALUE") << (send + QStringList{"--access-key-secret", "hunter2"})
                                               << "--access-key-secret";
    QTest::newRow("--access-key-secret=VALUE first") << (QStringList{"--access-key-secret=hunter2"} + send)
                                                     << "--access-key-secret";
    QTest::newRow("beside --help") << QStringList{"--help", "--secret", "hunter2"} << "--secret";
}

void CliUsageTest::secretOnTheCommandLineIsRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, option);

    TestDataDir data;
    QVERIFY(data.isValid());
    data.writeFile(QStringLiteral("log/a.log"), "a");
    data.writeFile(QStringLiteral("database/a.db"), "b");
    const CliResult run = RunCli(TestAppArgs() + args, {{QStringLiteral("LOGUPLOAD_ACCESS_KEY_SECRET"),
                                                         QStringLiteral("hunter2")}});

    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith(CLI_NAME ": " + option + " is refused: a secret on the command line can be "
                                                         "read by every user of this machine"),
             qPrintable(run.err));
    QVERIFY2(run.err.contains(QStringLiteral("LOGUPLOAD_ACCESS_KEY_SECRET"))
                 && run.err.contains(QStringLiteral("--secret-file FILE")),
             qPrintable(run.err));
    // The refusal does not repeat the secret, and nothing was done.
    QVERIFY(!run.err.contains(QStringLiteral("hunter2")));
    QVERIFY(run.out.isEmpty());
    QCOMPARE(QDir(data.path()).entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(CliUsageTest)
#include "tst_cli_usage.moc"
