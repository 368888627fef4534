// The README's example program as it stands there, driven through its
// window against the bundled receiver: the button sends and is disabled
// meanwhile, progress shows in the status bar, a failure's text is shown,
// and quitting while it packs cancels, leaving nothing behind.
#define main readme_example_main
#include "main.cpp"
#undef main

#include "common/receiver.h"
#include "common/testdatadir.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Long enough for any machine; the tests wait for events, never for time.
constexpr int kEventWaitMs = 120000;

void writeDiagnostics(const TestDataDir& data)
{
    data.writeFile("log/app.log", QByteArray("started\n").repeated(50000));
    data.writeFile("database/main.db", QByteArray(300000, '\x5a'));
    data.writeFile("dump/crash.dmp", QByteArray(1000, '\0'));
}

// The settings the example reads, as the application would keep them.
void configure(const Receiver& receiver, const QString& secret)
{
    QSettings settings;
    settings.setValue("diagnostics/host", receiver.host());
    settings.setValue("diagnostics/keyId", receiver.options().keyId);
    settings.setValue("diagnostics/secret", secret);
    settings.sync();
}

// Runs a real event loop (a polling wait would hold the upload back: Qt's
// HTTP layer takes each piece of the body on this thread) until the button
// is enabled again, which the example does when a run has ended.
bool waitUntilEnabled(QPushButton* button)
{
    QEventLoop loop;
    QTimer::singleShot(kEventWaitMs, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (button->isEnabled())
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    return button->isEnabled();
}

QStringList entries(const QString& path)
{
    QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

}

class ReadmeExampleTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sendsWithProgress();
    void showsAFailure();
    void quittingCancels();

private:
    QTemporaryDir config_;
};

void ReadmeExampleTest::initTestCase()
{
    QVERIFY(config_.isValid());
    // QSettings keeps the example's settings here, not in the user's.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
}

void ReadmeExampleTest::sendsWithProgress()
{
    TestDataDir data;
    QVERIFY(data.isValid());
    writeDiagnostics(data);
    Receiver receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    configure(receiver, receiver.options().secret);

    DiagnosticsWindow window;
    window.show();
    auto* button = window.findChild<QPushButton*>();
    QVERIFY(button);
    QStringList shown;
    connect(window.statusBar(), &QStatusBar::messageChanged, this, [&](const QString& m) { shown << m; });
    button->click();
    QVERIFY(!button->isEnabled());
    QVERIFY(waitUntilEnabled(button));

    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Diagnostics sent."));
    QVERIFY2(shown.contains("Packing diagnostics... 100%"), qPrintable(shown.join(" | ")));
    QVERIFY2(shown.contains("Sending diagnostics... 100%"), qPrintable(shown.join(" | ")));
    const QStringList stored = receiver.objectNames();
    QCOMPARE(stored.size(), 1);
    const QRegularExpression unique(QStringLiteral("^%1/\\d{8}T\\d{6}Z-[0-9a-f]{16}\\.zip$")
                                        .arg(QCoreApplication::applicationName()));
    QVERIFY2(unique.match(stored[0]).hasMatch(), qPrintable(stored[0]));
}

void ReadmeExampleTest::showsAFailure()
{
    TestDataDir data;
    QVERIFY(data.isValid());
    writeDiagnostics(data);
    Receiver receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    configure(receiver, QStringLiteral("not-the-secret"));

    DiagnosticsWindow window;
    auto* button = window.findChild<QPushButton*>();
    button->click();
    QVERIFY(waitUntilEnabled(button));

    QCOMPARE(window.statusBar()->currentMessage(), LogUploadResult(LogUploadResult::SignatureMismatch).text());
    QCOMPARE(receiver.objectNames(), QStringList());
}

void ReadmeExampleTest::quittingCancels()
{
    TestDataDir data;
    QVERIFY(data.isValid());
    writeDiagnostics(data);
    // Sparse, so cheap to make, and far too long to pack before the quit.
    QFile big(data.writeFile("dump/big.dmp", QByteArray()));
    QVERIFY(big.open(QIODevice::ReadWrite) && big.resize(qint64(6) << 30));
    big.close();
    const QStringList before = entries(data.path());
    Receiver receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    configure(receiver, receiver.options().secret);

    auto* window = new DiagnosticsWindow;
    auto* button = window->findChild<QPushButton*>();
    // The application quits once packing has reported progress.
    connect(window->statusBar(), &QStatusBar::messageChanged, this, [](const QString& m) {
        if (m.startsWith("Packing diagnostics... ") && m.endsWith('%'))
            QCoreApplication::quit();
    });
    QTimer::singleShot(0, button, &QPushButton::click);
    QCoreApplication::exec();
    delete window;

    QCOMPARE(entries(data.path()), before);
    QCOMPARE(receiver.objectNames(), QStringList());
}

QTEST_MAIN(ReadmeExampleTest)
#include "tst_readme_example.moc"
