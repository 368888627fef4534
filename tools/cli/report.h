#ifndef TOOLS_CLI_REPORT_H
#define TOOLS_CLI_REPORT_H

#include "archive_contents.h"
#include "uploader_run.h"

#include <QList>
#include <QString>
#include <QUrl>

// One upload as the tool asked for it.
struct UploadTarget {
    QString objectName;
    QUrl url;                 // empty when the library refuses the address
    QString archive;
    qint64 archiveBytes = -1; // the length sent; -1 until sending has started
};

// Receives each stage as it happens; the two forms of output implement it.
class Report
{
public:
    virtual ~Report() = default;

    virtual void dataDirectory(const QString& path) = 0;
    virtual void packingProgress(qint64 done, qint64 total) = 0;
    // archiveBytes is -1, and folders empty, when there is no archive of
    // this packing.
    virtual void packFinished(const StageOutcome& outcome, const QString& archive, qint64 archiveBytes,
                              const QList<FolderSummary>& folders) = 0;
    // Only once the archive is on its way.
    virtual void uploadStarted(const UploadTarget& target) = 0;
    virtual void uploadProgress(qint64 done, qint64 total) = 0;
    virtual void uploadFinished(const UploadTarget& target, const StageOutcome& outcome) = 0;
    // A failure of the tool itself, outside the library's stages.
    virtual void error(const QString& text) = 0;
    // Called once at the end with the exit status.
    virtual void finish(int exitStatus) = 0;
};

#endif
