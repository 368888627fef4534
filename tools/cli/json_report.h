#ifndef TOOLS_CLI_JSON_REPORT_H
#define TOOLS_CLI_JSON_REPORT_H

#include "report.h"

#include <QJsonObject>

// One JSON object on stdout at the end, for scripts:
//   {"command", "ok", "exitStatus", "dataDirectory", "pack": {...}, "upload": {...}, "error"}
// with only the stages that ran. Each stage has "ok", "seconds" and
// "result": {"code", "text", "hint", "networkError", "networkErrorName",
// "httpStatus", "serverErrorCode", "setting", "folder"}. No progress.
class JsonReport : public Report
{
public:
    explicit JsonReport(const QString& command);

    void dataDirectory(const QString& path) override;
    void packingProgress(qint64 done, qint64 total) override;
    void packFinished(const StageOutcome& outcome, const QString& archive, qint64 archiveBytes,
                      const QList<FolderSummary>& folders) override;
    void uploadStarted(const UploadTarget& target) override;
    void uploadProgress(qint64 done, qint64 total) override;
    void uploadFinished(const UploadTarget& target, const StageOutcome& outcome) override;
    void error(const QString& text) override;
    void finish(int exitStatus) override;

private:
    QJsonObject root_;
};

#endif
