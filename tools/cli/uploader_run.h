#ifndef TOOLS_CLI_UPLOADER_RUN_H
#define TOOLS_CLI_UPLOADER_RUN_H

#include <logupload/loguploader.h>

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

// How one stage of the uploader ended.
struct StageOutcome {
    LogUploadResult result;
    double seconds = 0; // wall time of the stage

    bool ok() const { return result.isSuccess(); }
};

// Drives one LogUploader through its public interface, a stage at a time,
// with this thread's event loop running meanwhile so that progress arrives
// as it happens: packing on a thread of its own, since pack() blocks, and
// the upload on this thread, which the uploader belongs to.
class UploaderRun
{
public:
    using Progress = std::function<void(qint64 done, qint64 total)>;

    UploaderRun();
    UploaderRun(const UploaderRun&) = delete;
    UploaderRun& operator=(const UploaderRun&) = delete;

    void setUploadParams(const QString& keyId, const QString& secret, const QString& host, const QString& bucket);
    // Where upload(objectName) sends the archive; empty when the library
    // would refuse a setting or the name.
    QUrl uploadUrl(const QString& objectName) const;

    void onPackingProgress(Progress progress) { packingProgress_ = std::move(progress); }
    void onUploadProgress(Progress progress) { uploadProgress_ = std::move(progress); }

    StageOutcome pack();
    StageOutcome upload(const QString& objectName);

    // Cancels the stage that runs, and every stage asked for after it.
    void cancel();
    bool cancelled() const { return cancelled_; }

private:
    LogUploader uploader_;
    QObject context_; // the receiver of the uploader's signals, on this thread
    Progress packingProgress_;
    Progress uploadProgress_;
    bool cancelled_ = false;
    bool packing_ = false;
    // A cancel() that comes while the packing thread starts, before pack()
    // has begun, finds nothing to cancel; while that thread runs after one,
    // it is repeated.
    QTimer cancelAgain_;
};

#endif
