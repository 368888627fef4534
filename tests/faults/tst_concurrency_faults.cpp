// Two processes packing one data directory at once: one packs at a time
// (the second waits for the first, then packs itself), so each call
// succeeds and the upload archive that stands after both is wholly one
// call's, never folder archives of the one beside those of the other; also
// when the first is killed while the second waits.
//
// To tell the calls apart, each child packs a marker file of its own: in
// its private mount namespace, log/marker.txt and database/marker.txt are
// both bind mounts of that call's marker, which no other process sees.
#include "packingfaults.h"

#include "common/externalcheck.h"
#include "common/testdatadir.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace PackingFaults;

class ConcurrencyFaultsTest : public QObject
{
    Q_OBJECT
private slots:
    void twoPackersAtOnce_data();
    void twoPackersAtOnce();

private:
    static bool writeMarker(const QString& path, const QString& call);
};

bool ConcurrencyFaultsTest::writeMarker(const QString& path, const QString& call)
{
    QFile f(path);
    const QByteArray text = "packed by the " + call.toUtf8() + " call\n";
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

void ConcurrencyFaultsTest::twoPackersAtOnce_data()
{
    // Where the first call is killed (in its upload archive, at that size);
    // 0: it is not.
    QTest::addColumn<qint64>("killFirstAt");
    QTest::newRow("both finish") << qint64(0);
    // Killed holding the lock, or before or after the second's turn: the
    // second takes over a lock file whose owner is gone.
    QTest::newRow("the first killed in its packing") << qint64(1 << 20);
}

void ConcurrencyFaultsTest::twoPackersAtOnce()
{
    QFETCH(qint64, killFirstAt);
    TestDataDir data;
    QTemporaryDir views;
    QVERIFY(data.isValid() && views.isValid());
    // A few MiB, so that each packing lasts long enough to meet the other.
    data.writeFile("log/app.log", "log\n");
    writeRandom(data.path() + "/log/big.bin", 2 << 20, 21);
    writeRandom(data.path() + "/database/app.db", 1 << 20, 22);
    writeRandom(data.path() + "/dump/crash.dmp", 2 << 20, 23);
    const QString logMarker = data.path() + "/log/marker.txt";
    const QString databaseMarker = data.path() + "/database/marker.txt";
    QVERIFY(writeMarker(logMarker, "neither") && writeMarker(databaseMarker, "neither"));

    const QStringList calls{"first", "second"};
    QList<QStringList> options;
    for (const QString& call : calls) {
        const QString marker = views.filePath(call);
        QVERIFY(writeMarker(marker, call));
        options << QStringList{"--bind-over", marker + ":" + logMarker, "--bind-over", marker + ":" + databaseMarker};
    }
    if (killFirstAt > 0)
        options[0] << "--kill-at-size" << QString::number(killFirstAt);
    const QString archive = data.path() + "/log_upload.zip";
    const QStringList inner{"log.zip", "database.zip", "dump.zip"};

    for (int round = 0; round < 20; ++round) {
        const QList<Outcome> outcomes = zipLogsInChildrenAtOnce(data.path(), options);
        for (int i = 0; i < outcomes.size(); ++i) {
            const Outcome& outcome = outcomes.at(i);
            if (outcome.kind == Outcome::Unavailable)
                QSKIP(qPrintable("no private mount can be made here: " + outcome.output.trimmed()));
            const QString which = QStringLiteral("round %1, %2 call: ").arg(round).arg(calls.at(i));
            if (i == 0 && killFirstAt > 0) {
                QVERIFY2(outcome.kind == Outcome::Killed, qPrintable(which + "not killed: " + outcome.output));
                continue;
            }
            QVERIFY2(outcome.kind == Outcome::Finished, qPrintable(which + outcome.output));
            QVERIFY2(outcome.result, qPrintable(which + outcome.messages.join(' ')));
            QCOMPARE(outcome.messages, QStringList());
            QCOMPARE(outcome.uploads, 0);
        }

        // The folders as one call saw them, markers and all, match every
        // folder archive inside; as the other call saw them, none.
        QStringList matched;
        QStringList problems;
        for (const QString& call : calls) {
            QVERIFY(writeMarker(logMarker, call) && writeMarker(databaseMarker, call));
            const QString problem = ExternalCheck::uploadArchiveMatches(archive, data.path(), inner);
            if (problem.isEmpty())
                matched << call;
            else
                problems << call + ": " + problem;
        }
        const QString notOne = QStringLiteral("round %1: not wholly one call's archive: ").arg(round);
        QVERIFY2(matched.size() == 1, qPrintable(notOne + problems.join("; ")));
        // A killed call never puts its archive in place.
        if (killFirstAt > 0)
            QCOMPARE(matched, QStringList{"second"});
        // A first call killed after the second's turn leaves its lock file,
        // which the next round takes over.
        const QString leftovers = leftoversProblem(data.path(), QByteArray(), Allowed{killFirstAt > 0, {}});
        QVERIFY2(leftovers.isEmpty(), qPrintable(QStringLiteral("round %1: ").arg(round) + leftovers));
    }
}

QTEST_GUILESS_MAIN(ConcurrencyFaultsTest)
#include "tst_concurrency_faults.moc"
