#ifndef TOOLS_CLI_REPORT_H
#define TOOLS_CLI_REPORT_H

#include "folder_summary.h"
#include "uploader_run.h"

#include <logupload/upload_url.h>

#include <QList>
#include <QString>

// Receives each stage as it happens; the two forms of output implement it.
class Report
{
public:
    virtual ~Report() = default;

    virtual void dataDirectory(const QString& path) = 0;
    virtual void packStarting(const QList<FolderSummary>& folders) = 0;
    // archiveBytes is -1 when there is no archive.
    virtual void packFinished(const StageOutcome& outcome, const QString& archive, qint64 archiveBytes) = 0;
    // target is where the library sends the object, or why it refuses to.
    virtual void uploadStarting(const QString& objectName, const UploadTarget& target, const QString& archive,
                                qint64 archiveBytes) = 0;
    virtual void uploadFinished(const StageOutcome& outcome) = 0;
    // A failure of the tool itself, outside the library's stages.
    virtual void error(const QString& text) = 0;
    // Called once at the end with the overall outcome.
    virtual void finish(bool ok) = 0;
};

#endif
