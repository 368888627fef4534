#ifndef LOGUPLOAD_LOGUPLOADRESULT_H
#define LOGUPLOAD_LOGUPLOADRESULT_H

#include <logupload/logupload_export.h>

#include <QMetaType>
#include <QObject>
#include <QSharedDataPointer>
#include <QString>

class LogUploadResultData;

// How a packing or an upload of LogUploader ended: a code to branch on, the
// details that came with it, and an English text for the user. A value
// type, cheap to copy, safe to pass between threads.
class LOGUPLOAD_EXPORT LogUploadResult
{
    Q_GADGET
public:
    enum Code {
        Success,
        Cancelled,              // cancel() was called

        // Packing
        DataFolderMissing,      // folder() ("log" or "database") is not in the data directory
        DataFolderUnreadable,   // folder() or something in it could not be read
        DataDirectoryUnwritable, // nothing can be written in the data directory
        DiskFull,               // the data directory's disk or quota is full
        OutOfResources,         // memory, threads or file descriptors ran short
        PackingFailed,          // packing failed for another reason

        // Before anything is sent
        NoArchive,              // there is no log_upload.zip to send: pack first
        ArchiveUnreadable,      // log_upload.zip is there but can't be opened (locked, permissions)
        SettingRefused,         // setting() would make another request than the one signed
        Busy,                   // a run of this uploader is still going
        WrongThread,            // upload() was called on a thread that does not own the uploader

        // The transfer
        NetworkFailed,          // networkError() says what

        // The server's answer
        SignatureMismatch,      // the secret does not match the key id (SignatureDoesNotMatch)
        UnknownAccessKey,       // the service does not know the key id (InvalidAccessKeyId)
        ClockSkewed,            // this machine's clock is too far from the service's (RequestTimeTooSkewed)
        AccessDenied,           // the key may not write there (AccessDenied)
        NoSuchBucket,           // the service has no such bucket (NoSuchBucket)
        ServerRefused,          // another error status: httpStatus() and serverErrorCode()
    };
    Q_ENUM(Code)

    // The setting that SettingRefused names.
    enum Setting {
        NoSetting,
        AccessKeyId,
        Host,
        Bucket,
        ObjectName,
    };
    Q_ENUM(Setting)

    // A success.
    LogUploadResult();
    LogUploadResult(const LogUploadResult& other);
    LogUploadResult& operator=(const LogUploadResult& other);
    ~LogUploadResult();

    Code code() const;
    bool isSuccess() const { return code() == Success; }

    // What came with the code; each is empty (or 0, NoSetting) when it does
    // not apply.
    QString folder() const;          // the data folder concerned, such as "database"
    Setting setting() const;         // the setting refused
    int networkError() const;        // the QNetworkReply::NetworkError of a failed upload
    int httpStatus() const;          // the answer's status, when one came
    QString serverErrorCode() const; // the <Code> of the service's error answer, such as "NoSuchBucket"

    // One sentence or two in English for the user, made through
    // QCoreApplication::translate() in the context "LogUploadResult", so
    // that an installed QTranslator gives it in the user's language.
    QString text() const;

    // The results the library makes carry more than a code; this one, for
    // a host's own tests, carries the code alone.
    explicit LogUploadResult(Code code);

private:
    friend class LogUploadResultData;
    explicit LogUploadResult(LogUploadResultData* data);

    QSharedDataPointer<LogUploadResultData> d;
};

Q_DECLARE_METATYPE(LogUploadResult)

#endif
