#ifndef TOOLS_CLI_UPLOADER_RUN_H
#define TOOLS_CLI_UPLOADER_RUN_H

#include <QString>
#include <QStringList>

class LogUpload;
class QEventLoop;

// How one operation of the uploader ended.
struct StageOutcome {
    bool ok = false;
    double seconds = 0;   // wall time of the stage
    QStringList messages; // logMessage texts, in order
};

// Drives one uploader through the public interface, as a host does: the
// signals are connected before any call, and an upload's outcome is awaited
// in an event loop until logUpload arrives.
class UploaderRun
{
public:
    UploaderRun();
    ~UploaderRun();
    UploaderRun(const UploaderRun&) = delete;
    UploaderRun& operator=(const UploaderRun&) = delete;

    // False when the library could not make an uploader.
    bool isValid() const;

    // In the documented order: the settings, then packing, then the upload.
    void setUploadParams(const QString& keyId, const QString& secret, const QString& host);
    StageOutcome pack();
    StageOutcome upload(const QString& objectName);

private:
    LogUpload* uploader_;
    QStringList messages_;
    bool uploadFinished_ = false;
    bool uploadSucceeded_ = false;
    QEventLoop* waiting_ = nullptr;
};

#endif
