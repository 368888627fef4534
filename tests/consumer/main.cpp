// A complete host: pack the diagnostics of "Example/Consumer" and upload them.
//   consumer HOST KEY_ID OBJECT   (the secret in LOGUPLOAD_ACCESS_KEY_SECRET)
//   consumer --version            (the version of the logupload it was built with)
// Exit status 0 when the upload succeeded.
#include <logupload/logupload.h>

#include <QCoreApplication>

// Built with QT_NO_KEYWORDS (CMakeLists.txt, consumer.pro), as many hosts are, and against
// the version header that comes with logupload.h.
#if !defined(LOGUPLOAD_VERSION) || LOGUPLOAD_VERSION < LOGUPLOAD_VERSION_CHECK(1, 0, 0)
#error "logupload 1.0 or later is needed"
#endif

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The data directory is ~/.local/share/Example/Consumer (or under $XDG_DATA_HOME).
    QCoreApplication::setOrganizationName(QStringLiteral("Example"));
    QCoreApplication::setApplicationName(QStringLiteral("Consumer"));
    const QStringList args = app.arguments();
    if (args.size() == 2 && args.at(1) == QLatin1String("--version")) {
        std::printf("%s\n", LOGUPLOAD_VERSION_STR);
        return 0;
    }
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: consumer HOST KEY_ID OBJECT\n");
        return 2;
    }

    LogUpload* uploader = LogUpload::CreateInstance();
    if (!uploader)
        return 1;
    // Connect before calling: a failure can be signalled from inside a call.
    QObject::connect(uploader, &LogUpload::logMessage,
                     [](const QString& message) { std::fprintf(stderr, "%s\n", qUtf8Printable(message)); });
    // Queued, so that an outcome signalled inside UploadFile still reaches
    // the event loop that exec() starts below.
    QObject::connect(uploader, &LogUpload::logUpload, &app,
                     [](bool success) { QCoreApplication::exit(success ? 0 : 1); }, Qt::QueuedConnection);

    uploader->SetUploadParams(args.at(2), qEnvironmentVariable("LOGUPLOAD_ACCESS_KEY_SECRET"), args.at(1));
    int status = 1;
    if (uploader->ZipLogs()) {
        uploader->UploadFile(args.at(3));
        status = app.exec();
    }
    delete uploader;
    return status;
}
