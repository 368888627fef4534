#ifndef LOGUPLOAD_LOGUPLOADER_H
#define LOGUPLOAD_LOGUPLOADER_H

#include <logupload/logupload_export.h>
#include <logupload/logupload_version.h>
#include <logupload/loguploadresult.h>

#include <QObject>
#include <QScopedPointer>
#include <QString>
#include <QUrl>

class LogUploaderPrivate;

// Packs the application's diagnostics (the log, database and dump folders of
// its per-user data directory) into log_upload.zip and uploads it with one
// signed HTTP PUT, with progress, cancelling and results that explain
// themselves. LogUpload does the same with its original interface; the two
// share the data directory, one packing at a time.
//
// Threads: make the uploader on a thread that runs an event loop (the GUI
// thread) and call its functions there, but pack(), which blocks and may run
// on any one thread, and cancel(), which may be called from any thread. Its
// signals reach each receiver on the receiver's own thread.
//
//     auto* uploader = new LogUploader(this);
//     uploader->setAccessKey(keyId, secret);
//     uploader->setHost(QStringLiteral("kpl-logs.storage.example.com"));
//     connect(uploader, &LogUploader::finished, this, &Window::showResult);
//     uploader->send(LogUploader::uniqueObjectName());
class LOGUPLOAD_EXPORT LogUploader : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString host READ host WRITE setHost)
    Q_PROPERTY(QString bucket READ bucket WRITE setBucket)
    Q_PROPERTY(bool running READ isRunning)
public:
    explicit LogUploader(QObject* parent = nullptr);
    // Cancels what still runs, silently (no finished()), and waits for the
    // packing that runs (send()'s, or a pack() on another thread) to end,
    // which cancelling makes quick.
    ~LogUploader() override;

    // The key that signs the request. The secret is kept in memory only.
    void setAccessKey(const QString& accessKeyId, const QString& accessKeySecret);
    QString accessKeyId() const;

    // The service's address: a host name or address, with an optional
    // http:// or https:// (http:// when none), port and path.
    void setHost(const QString& host);
    QString host() const;

    // The bucket that the key writes to, named in the signature; its name
    // must also be the one that the host reaches. defaultBucket() unless set.
    void setBucket(const QString& bucket);
    QString bucket() const;
    static QString defaultBucket();

    // Where upload(objectName) would send the archive with the settings as
    // they stand; empty when a setting or the name would be refused.
    QUrl uploadUrl(const QString& objectName) const;

    // Builds log_upload.zip in the data directory and blocks until it is
    // done, emitting packingProgress as it goes; waits first while another
    // uploader (in any process) packs the same directory. On failure, or
    // once cancelled, the earlier log_upload.zip is left as it was and
    // nothing else stays behind.
    LogUploadResult pack();

    // Uploads the log_upload.zip that stands now as objectName and returns
    // at once; uploadProgress follows, then finished(). A failure found
    // before anything is sent comes as finished() from inside the call.
    void upload(const QString& objectName);

    // Packs on a thread of the call's own, then uploads what it packed:
    // packingProgress, uploadProgress, then finished() with the first
    // failure or the upload's success. Returns at once.
    void send(const QString& objectName);

    // Cancels the packing or upload that runs: pack() then returns
    // Cancelled, and upload() or send() end with finished(Cancelled).
    // Nothing happens when nothing runs. From any thread.
    void cancel();

    // Whether an upload() or send() of this uploader has yet to finish.
    bool isRunning() const;

    // A new object name for each upload, so that uploads from every
    // installed copy stay apart: APPLICATION/YYYYMMDDTHHMMSSZ-RANDOM.zip,
    // the UTC time and 64 random bits (hexadecimal). The application is
    // QCoreApplication::applicationName() when empty.
    static QString uniqueObjectName(const QString& application = QString());

Q_SIGNALS:
    // Bytes of the data folders read so far, of the total found before
    // packing began; about ten a second at most, the last with both equal
    // when packing succeeds.
    void packingProgress(qint64 bytesRead, qint64 bytesTotal);
    // Bytes of log_upload.zip sent so far, of its size; about ten a second
    // at most, the last with both equal once the whole archive is sent.
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
    // How an upload() or send() ended.
    void finished(const LogUploadResult& result);

private:
    Q_DISABLE_COPY(LogUploader)
    Q_DECLARE_PRIVATE(LogUploader)
    QScopedPointer<LogUploaderPrivate> d_ptr;
};

#endif
