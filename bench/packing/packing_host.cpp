// The packing step as a host application runs it: through the public header
// and LogUpload::CreateInstance() only.
//
//   packing_host DATA_DIR [gui|concurrent]
//
// DATA_DIR is the per-user data directory to pack (log/, database/, dump/).
// Qt derives that directory from XDG_DATA_HOME, the organization and the
// application name, so DATA_DIR is split into those three before Qt is asked.
// Prints "ZipLogs true|false <ms> ms <archive bytes> bytes" on stdout and each
// logMessage on stderr; exits 0 only when ZipLogs returned true.
//
// With gui or concurrent, ZipLogs runs while the main thread's event loop
// runs, as an application's GUI thread does: called from that loop (gui), or
// through QtConcurrent::run with a QFutureWatcher (concurrent). A timer of
// 1 ms on the main thread then measures the longest time between two of its
// ticks, the longest the loop went without running, printed as
// "longest event-loop gap <ms> ms" after the first line.
#include <logupload/logupload.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include <memory>

int main(int argc, char** argv)
{
    const QString loop = argc == 3 ? QString::fromLatin1(argv[2]) : QString();
    if ((argc != 2 && argc != 3) || (argc == 3 && loop != "gui" && loop != "concurrent")) {
        QTextStream(stderr) << "usage: packing_host DATA_DIR [gui|concurrent]\n";
        return 2;
    }
    const QString dataDir = QDir::cleanPath(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath());
    const QFileInfo app(dataDir);
    const QFileInfo organization(app.absolutePath());
    qputenv("XDG_DATA_HOME", QFile::encodeName(organization.absolutePath()));

    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(organization.fileName());
    QCoreApplication::setApplicationName(app.fileName());
    const QString resolved = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (resolved != dataDir) {
        QTextStream(stderr) << "data directory resolves to " << resolved << ", not " << dataDir << "\n";
        return 2;
    }

    std::unique_ptr<LogUpload> uploader(LogUpload::CreateInstance());
    if (!uploader) {
        QTextStream(stderr) << "CreateInstance returned null\n";
        return 2;
    }
    QObject::connect(uploader.get(), &LogUpload::logMessage,
                     [](const QString& message) { QTextStream(stderr) << "logMessage " << message << "\n"; });

    QElapsedTimer timer;
    bool packed = false;
    double ms = 0;
    qint64 longestGap = 0;
    if (loop.isEmpty()) {
        timer.start();
        packed = uploader->ZipLogs();
        ms = timer.nsecsElapsed() / 1e6;
    } else {
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTick.nsecsElapsed());
            sinceTick.start();
        });
        const auto done = [&](bool result) {
            packed = result;
            ms = timer.nsecsElapsed() / 1e6;
            longestGap = std::max(longestGap, sinceTick.nsecsElapsed());
            QCoreApplication::quit();
        };
        QFutureWatcher<bool> watcher;
        QObject::connect(&watcher, &QFutureWatcher<bool>::finished, [&] { done(watcher.result()); });
        QTimer::singleShot(100, [&] {
            timer.start();
            if (loop == "gui")
                done(uploader->ZipLogs());
            else
                watcher.setFuture(QtConcurrent::run([&] { return uploader->ZipLogs(); }));
        });
        sinceTick.start();
        ticker.start(1);
        QCoreApplication::exec();
    }
    const qint64 bytes = QFileInfo(dataDir + "/log_upload.zip").size();
    QTextStream(stdout) << "ZipLogs " << (packed ? "true " : "false ") << QString::number(ms, 'f', 1) << " ms "
                        << bytes << " bytes\n";
    if (!loop.isEmpty())
        QTextStream(stdout) << "longest event-loop gap " << QString::number(longestGap / 1e6, 'f', 1) << " ms\n";
    return packed ? 0 : 1;
}
