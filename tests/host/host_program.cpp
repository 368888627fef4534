// A host application in miniature: it knows the public header alone and
// drives the uploader only through LogUpload*, so the calls go through the
// interface's virtual slots as a host built elsewhere would make them.
//
//   host_program HOST OBJECT   (the data directory is Qt's, for LogUploadTests/host)
// Prints one line per signal and per operation result.
#include <logupload/logupload.h>

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("LogUploadTests"));
    QCoreApplication::setApplicationName(QStringLiteral("host"));
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: host_program HOST OBJECT\n";
        return 2;
    }

    QTextStream out(stdout);
    LogUpload* uploader = LogUpload::CreateInstance();
    if (!uploader)
        return 1;
    QObject::connect(uploader, &LogUpload::logMessage, [&](const QString& message) {
        out << "logMessage " << message << "\n";
        out.flush();
    });
    QObject::connect(uploader, &LogUpload::logUpload, [&](bool success) {
        out << "logUpload " << (success ? "true" : "false") << "\n";
        out.flush();
        app.quit();
    });

    uploader->SetUploadParams(QStringLiteral("test-key-id"), qEnvironmentVariable("HOST_SECRET"), args.at(1));
    out << "ZipLogs " << (uploader->ZipLogs() ? "true" : "false") << "\n";
    out.flush();
    uploader->UploadFile(args.at(2));
    const int rc = app.exec();
    delete uploader;
    return rc;
}
