// Progress lines: drawn on stderr, redrawn in place, when stderr is a
// terminal; never in --json, never when stderr goes to a pipe. The program
// runs on a pseudo-terminal that Python's pty module makes
// (run_in_terminal.py).
#include "cliprocess.h"
#include "common/receiver.h"
#include "common/testdatadir.h"

#include <logupload/loguploader.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString kSecretVariable = QStringLiteral("LOGUPLOAD_ACCESS_KEY_SECRET");

// What a program wrote where, run by run_in_terminal.py.
struct TerminalRun {
    int exitCode = -1;
    QString terminal;
    QString out; // stdout when it went to a pipe
    QString err; // stderr when it went to a pipe
};

TerminalRun RunOnTerminal(const QString& streams, const QStringList& args, const QString& secret)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kSecretVariable, secret);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TEST_PYTHON), QStringList{QStringLiteral(TEST_REPO_DIR "/tests/cli/run_in_terminal.py"),
                                                           streams, QStringLiteral(CLI_PROGRAM)}
                                                   + args);
    TerminalRun run;
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }
    const QJsonObject result = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    run.exitCode = result.value("exit").toInt(-1);
    run.terminal = result.value("terminal").toString();
    run.out = result.value("stdout").toString();
    run.err = result.value("stderr").toString();
    return run;
}

// The lines a terminal shows for this text: \r takes the cursor back to the
// start of the line, and what follows overwrites what stood there.
QStringList ShownLines(const QString& text)
{
    QStringList lines;
    for (const QString& written : text.split('\n')) {
        QString line;
        int at = 0;
        for (const QChar c : written) {
            if (c == QLatin1Char('\r')) {
                at = 0;
                continue;
            }
            if (at < line.size())
                line[at] = c;
            else
                line += c;
            ++at;
        }
        lines << line;
    }
    // A line blanked with spaces shows as empty.
    for (QString& line : lines) {
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
    }
    return lines;
}

// Every drawing of the progress line of a stage: what stands between two
// carriage returns (or a return and the end of a line) and starts with the
// stage and a number, blanks left out.
QStringList Draws(const QString& text, const QString& stage)
{
    const QRegularExpression start("^" + stage + " +\\d");
    QStringList draws;
    for (const QString& line : text.split('\n')) {
        for (const QString& piece : line.split('\r')) {
            if (start.match(piece).hasMatch())
                draws << piece.trimmed();
        }
    }
    return draws;
}

// Each drawing as (percent, done, total), checked to be of the form
// "Uploading  42%  431.2 MiB of 1.0 GiB  118.0 MiB/s" (the rate once the
// stage has gone on a while); a percent of -1 for one that is not.
struct Draw {
    int percent = -1;
    QString done;
    QString total;
};

QList<Draw> Parse(const QStringList& draws, const QString& stage)
{
    static const QString size = QStringLiteral(R"((\d+(?:\.\d)? (?:bytes?|KiB|MiB|GiB|TiB)))");
    const QRegularExpression form("^" + stage + " +(\\d+)%  " + size + " of " + size + "(?:  " + size + "/s)?$");
    QList<Draw> parsed;
    for (const QString& text : draws) {
        const QRegularExpressionMatch match = form.match(text);
        Draw draw;
        if (match.hasMatch()) {
            draw.percent = match.captured(1).toInt();
            draw.done = match.captured(2);
            draw.total = match.captured(3);
        }
        parsed << draw;
    }
    return parsed;
}

// Whether the lines are the report of a send, and nothing else.
bool IsSendReport(QStringList lines)
{
    lines.removeAll(QString());
    const char* const forms[] = {"^Data directory: ", "^Packed .* in \\d+\\.\\d{3} s$", "^  log  ", "^  database  ",
                                 "^  dump  ", "^Uploading .* as p\\.zip$", "^  to http://.*/p\\.zip$",
                                 "^Uploaded in \\d+\\.\\d{3} s$"};
    if (lines.size() != int(sizeof forms / sizeof *forms))
        return false;
    for (int i = 0; i < lines.size(); ++i) {
        if (!QRegularExpression(QString::fromLatin1(forms[i])).match(lines.at(i)).hasMatch())
            return false;
    }
    return true;
}

}

class CliProgressTest : public QObject
{
    Q_OBJECT
private slots:
    void uploadProgressOnATerminal_data();
    void uploadProgressOnATerminal();
    void packingProgressOnATerminal();
    void noProgressOnPipes_data();
    void noProgressOnPipes();

private:
    void fillDataDir(const TestDataDir& data);
};

void CliProgressTest::fillDataDir(const TestDataDir& data)
{
    data.writeFile(QStringLiteral("log/app.log"), QByteArray("started\n").repeated(500));
    data.writeFile(QStringLiteral("database/app.db"), QByteArray(3000, 'x'));
    // Bytes that do not shrink, so that the upload has some way to go.
    QByteArray noise(1 << 20, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    data.writeFile(QStringLiteral("dump/crash.dmp"), noise);
}

void CliProgressTest::uploadProgressOnATerminal_data()
{
    QTest::addColumn<QString>("streams"); // those on the terminal
    QTest::addColumn<bool>("drawn");
    QTest::newRow("stderr on a terminal, stdout to a pipe") << "stderr" << true;
    QTest::newRow("both on one terminal") << "both" << true;
    QTest::newRow("stdout on a terminal, stderr to a pipe") << "stdout" << false;
}

void CliProgressTest::uploadProgressOnATerminal()
{
    QFETCH(QString, streams);
    QFETCH(bool, drawn);

    TestDataDir data;
    QVERIFY(data.isValid());
    fillDataDir(data);
    Receiver receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    const QStringList args = TestAppArgs() << "send" << "--host" << receiver.host() << "--key-id"
                                           << receiver.options().keyId << "p.zip";

    const TerminalRun run = RunOnTerminal(streams, args, receiver.options().secret);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.terminal));
    QCOMPARE(receiver.objectNames(), QStringList{"p.zip"});
    const QString out = streams == QLatin1String("stderr") ? run.out : run.terminal;
    const QString err = streams == QLatin1String("stdout") ? run.err : run.terminal;

    // What stays on the screen is the report alone: each progress line was
    // blanked before the next line of it.
    QVERIFY2(IsSendReport(ShownLines(out)), qPrintable(out));
    const QStringList draws = Draws(err, QStringLiteral("Uploading"));
    if (!drawn) {
        QVERIFY2(!run.terminal.contains('\r') && !run.err.contains('\r') && !run.err.contains('%'),
                 qPrintable(run.terminal + run.err));
        return;
    }
    const QList<Draw> parsed = Parse(draws, QStringLiteral("Uploading"));
    QVERIFY2(parsed.size() >= 2 && parsed.constFirst().percent == 0 && parsed.constLast().percent == 100,
             qPrintable(draws.join('\n')));
    for (int i = 1; i < parsed.size(); ++i)
        QVERIFY2(parsed.at(i).percent >= parsed.at(i - 1).percent, qPrintable(draws.join('\n')));
    QCOMPARE(parsed.constFirst().done, QStringLiteral("0 bytes"));
    QCOMPARE(parsed.constLast().done, parsed.constLast().total);
    if (streams == QLatin1String("stderr")) {
        // stdout went to a pipe, and the terminal is left blank.
        QVERIFY2(!out.contains('\r'), qPrintable(out));
        QCOMPARE(ShownLines(run.terminal).join(QString()), QString());
    }
}

// Drawn as the library reports it: the archive library may report no
// progress, and then there is nothing to draw.
void CliProgressTest::packingProgressOnATerminal()
{
    TestDataDir data;
    QVERIFY(data.isValid());
    fillDataDir(data);
    {
        LogUploader probe;
        int reports = 0;
        connect(&probe, &LogUploader::packingProgress, this, [&reports] { ++reports; }, Qt::DirectConnection);
        QVERIFY(probe.pack().isSuccess());
        if (reports == 0)
            QSKIP("the library reports no packing progress here");
    }

    const TerminalRun run = RunOnTerminal(QStringLiteral("stderr"), TestAppArgs() << "pack", QString());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.terminal));
    const QStringList draws = Draws(run.terminal, QStringLiteral("Packing"));
    const QList<Draw> parsed = Parse(draws, QStringLiteral("Packing"));
    QVERIFY2(!parsed.isEmpty() && parsed.constLast().percent == 100, qPrintable(run.terminal));
    for (const Draw& draw : parsed)
        QVERIFY2(draw.percent >= 0, qPrintable(run.terminal));
    QVERIFY2(run.out.contains(QStringLiteral("\nPacked ")) && !run.out.contains('\r'), qPrintable(run.out));
}

void CliProgressTest::noProgressOnPipes_data()
{
    QTest::addColumn<QString>("streams"); // on the terminal; empty: none
    QTest::addColumn<bool>("json");
    QTest::newRow("no terminal") << "" << false;
    QTest::newRow("--json, stderr on a terminal") << "stderr" << true;
    QTest::newRow("--json, both on a terminal") << "both" << true;
}

void CliProgressTest::noProgressOnPipes()
{
    QFETCH(QString, streams);
    QFETCH(bool, json);

    TestDataDir data;
    QVERIFY(data.isValid());
    fillDataDir(data);
    Receiver receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    QStringList args = TestAppArgs() << "send" << "--host" << receiver.host() << "--key-id"
                                     << receiver.options().keyId << "q.zip";
    if (json)
        args << QStringLiteral("--json");

    QString out;
    QString written; // everything the program wrote
    if (streams.isEmpty()) {
        const CliResult run = RunCli(args, {{kSecretVariable, receiver.options().secret}});
        QCOMPARE(run.exitCode, 0);
        out = run.out;
        written = run.out + run.err;
    } else {
        const TerminalRun run = RunOnTerminal(streams, args, receiver.options().secret);
        QCOMPARE(run.exitCode, 0);
        out = streams == QLatin1String("both") ? run.terminal : run.out;
        written = run.terminal + run.out + run.err;
    }
    QVERIFY2(!written.contains('\r') && !written.contains(QRegularExpression("(Packing|Uploading) +\\d+%")),
             qPrintable(written));
    if (json)
        QCOMPARE(QJsonDocument::fromJson(out.toUtf8()).object().value("ok").toBool(), true);
    QCOMPARE(receiver.objectNames(), QStringList{"q.zip"});
}

QTEST_GUILESS_MAIN(CliProgressTest)
#include "tst_cli_progress.moc"
