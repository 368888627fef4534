#ifndef TOOLS_CLI_JSON_REPORT_H
#define TOOLS_CLI_JSON_REPORT_H

#include "report.h"

#include <QJsonObject>

// One JSON object on stdout at the end, for scripts:
//   {"command", "ok", "dataDirectory", "pack": {...}, "upload": {...}, "error"}
// with only the stages that ran. Each stage has "ok", "seconds" and
// "messages" ([{"text", "explanation", "networkError", "networkErrorName"}]).
class JsonReport : public Report
{
public:
    explicit JsonReport(const QString& command);

    void dataDirectory(const QString& path) override;
    void packStarting(const QList<FolderSummary>& folders) override;
    void packFinished(const StageOutcome& outcome, const QString& archive, qint64 archiveBytes) override;
    void uploadStarting(const QString& objectName, const UploadTarget& target, const QString& archive,
                        qint64 archiveBytes) override;
    void uploadFinished(const StageOutcome& outcome) override;
    void error(const QString& text) override;
    void finish(bool ok) override;

private:
    QJsonObject root_;
    QJsonObject pack_;
    QJsonObject upload_;
    UploadRefusal refusal_ = UploadRefusal::None;
};

#endif
