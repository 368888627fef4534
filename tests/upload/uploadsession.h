#ifndef TESTS_UPLOAD_UPLOADSESSION_H
#define TESTS_UPLOAD_UPLOADSESSION_H

#include <logupload/logupload_imp.h>

#include <QByteArray>
#include <QStringList>

#include <memory>

class Receiver;

// One uploader from the factory, with every signal it emits recorded in
// order as "logMessage:TEXT" or "logUpload:true|false".
class UploadSession
{
public:
    UploadSession();

    LogUploadImp* uploader() const;
    // Points the uploader at the receiver with the given credentials (by
    // default the receiver's own key pair).
    void useReceiver(const Receiver& receiver);
    void useReceiver(const Receiver& receiver, const QString& keyId, const QString& secret);

    QStringList signalsSeen() const;
    int outcomes() const;
    // Runs the event loop until `count` logUpload signals in all were seen.
    bool waitForOutcomes(int count = 1, int timeoutMs = 30000) const;
    // Deletes the uploader now; recording goes on for as long as it lives.
    void deleteUploader();

    static QString failure(int code);
    // The signals of an upload reported with this code (0: a success).
    static QStringList reported(int code);

private:
    std::shared_ptr<QStringList> seen_;
    std::unique_ptr<LogUploadImp> uploader_;
};

// Incompressible test content, the same for the same seed.
QByteArray randomBytes(int size, quint32 seed);

// How many of this process's file descriptors are open on the file at path,
// or on a file that stood there before it was removed or replaced. Windows
// tells only whether the file at path is held open (1) or not (0).
int openDescriptors(const QString& path);

// The memory this process holds (resident set, working set on Windows).
qint64 residentBytes();

#endif
