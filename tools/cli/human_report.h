#ifndef TOOLS_CLI_HUMAN_REPORT_H
#define TOOLS_CLI_HUMAN_REPORT_H

#include "progress_line.h"
#include "report.h"

#include <QTextStream>

// Lines for a person: what was done on stdout, failures (the library's text,
// its details, and what to check among this tool's options) on stderr, and
// on a terminal a progress line on stderr, redrawn in place.
class HumanReport : public Report
{
public:
    HumanReport();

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
    QTextStream out_;
    QTextStream err_;
    ProgressLine progress_;

    void failed(const QString& stage, const StageOutcome& outcome);
};

#endif
