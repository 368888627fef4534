// The packing step as a host application runs it: through the public header
// and LogUpload::CreateInstance() only.
//
//   packing_host DATA_DIR
//
// DATA_DIR is the per-user data directory to pack (log/, database/, dump/).
// Qt derives that directory from XDG_DATA_HOME, the organization and the
// application name, so DATA_DIR is split into those three before Qt is asked.
// Prints "ZipLogs true|false <ms> ms <archive bytes> bytes" on stdout and each
// logMessage on stderr; exits 0 only when ZipLogs returned true.
#include <logupload/logupload.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include <memory>

int main(int argc, char** argv)
{
    if (argc != 2) {
        QTextStream(stderr) << "usage: packing_host DATA_DIR\n";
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
    timer.start();
    const bool packed = uploader->ZipLogs();
    const double ms = timer.nsecsElapsed() / 1e6;
    const qint64 bytes = QFileInfo(dataDir + "/log_upload.zip").size();
    QTextStream(stdout) << "ZipLogs " << (packed ? "true " : "false ") << QString::number(ms, 'f', 1) << " ms "
                        << bytes << " bytes\n";
    return packed ? 0 : 1;
}
