#ifndef TOOLS_CLI_HUMAN_REPORT_H
#define TOOLS_CLI_HUMAN_REPORT_H

#include "report.h"

#include <QTextStream>

// Lines for a person: progress on stdout, failures (the library's message as
// it is, then what it means) on stderr.
class HumanReport : public Report
{
public:
    HumanReport();

    void dataDirectory(const QString& path) override;
    void packStarting(const QList<FolderSummary>& folders) override;
    void packFinished(const StageOutcome& outcome, const QString& archive, qint64 archiveBytes) override;
    void uploadStarting(const QString& objectName, const UploadTarget& target, const QString& archive,
                        qint64 archiveBytes) override;
    void uploadFinished(const StageOutcome& outcome) override;
    void error(const QString& text) override;
    void finish(bool ok) override;

private:
    QTextStream out_;
    QTextStream err_;
    UploadRefusal refusal_ = UploadRefusal::None;

    void failed(const QString& what, const StageOutcome& outcome);
};

#endif
