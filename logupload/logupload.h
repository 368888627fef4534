#ifndef LOGUPLOAD_LOGUPLOAD_H
#define LOGUPLOAD_LOGUPLOAD_H

#include <logupload/logupload_export.h>
#include <logupload/logupload_version.h>

#include <QObject>
#include <QString>

// Packs the application's diagnostics (the log, database and dump folders of
// its per-user data directory) into log_upload.zip and uploads it with one
// signed HTTP PUT. Create one with CreateInstance() on a thread that runs
// an event loop, connect to the signals first, then call SetUploadParams(),
// ZipLogs() and UploadFile(), in that order, and delete it when done, all
// on that thread but ZipLogs(), which may run on any one thread while no
// other call on the uploader runs.
class LOGUPLOAD_EXPORT LogUpload : public QObject
{
    Q_OBJECT
public:
    // A new uploader owned by the caller, or null when it can't be made.
    // Never throws.
    static LogUpload* CreateInstance();

    LogUpload();
    virtual ~LogUpload();

    // Stores copies of the three settings; host may carry a port or a path.
    virtual void SetUploadParams(const QString& accessKeyId,
                                 const QString& accessKeySecret,
                                 const QString& host) = 0;
    // Builds log_upload.zip in the data directory; blocks the calling thread
    // until done, so it belongs off the GUI thread. On failure emits
    // logMessage first, then returns false.
    virtual bool ZipLogs() = 0;
    // Starts the upload of log_upload.zip as objectName and returns at once.
    // The outcome arrives as logUpload, preceded by logMessage on failure;
    // from a thread other than the uploader's it fails at once.
    virtual void UploadFile(const QString& objectName) = 0;

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6's Q_OBJECT no longer declares it; kept so that the class has the
    // same members under either Qt, as Qt 5 declares it.
    QT_DEPRECATED static inline QString trUtf8(const char* s, const char* c = nullptr, int n = -1)
    {
        return staticMetaObject.tr(s, c, n);
    }
#endif

    // Q_SIGNALS rather than signals, so that hosts built with QT_NO_KEYWORDS
    // take the header too.
Q_SIGNALS:
    void logUpload(bool success);
    void logMessage(const QString& message);
};

#endif
