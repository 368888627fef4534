#include "run_command.h"

#include "exit_status.h"
#include "interruption.h"
#include "report.h"
#include "uploader_run.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The file that packing writes and uploading reads, in the data directory.
const char kArchiveName[] = "log_upload.zip";

StageOutcome Pack(UploaderRun* run, const QString& archive, Report* report)
{
    run->onPackingProgress([report](qint64 done, qint64 total) { report->packingProgress(done, total); });
    const StageOutcome outcome = run->pack();
    // After a failure a file there is an earlier one, not this packing's.
    QList<FolderSummary> folders;
    qint64 bytes = -1;
    if (outcome.ok()) {
        bytes = QFileInfo(archive).size();
        QString why;
        if (!ReadArchiveContents(archive, &folders, &why)) {
            report->error("what " + archive + " holds could not be counted: " + why + ".");
            folders.clear();
        }
    }
    report->packFinished(outcome, archive, bytes, folders);
    return outcome;
}

StageOutcome Upload(UploaderRun* run, const CommandLine& commandLine, const QString& archive, Report* report)
{
    UploadTarget target;
    target.objectName =
        commandLine.objectName.isEmpty() ? LogUploader::uniqueObjectName() : commandLine.objectName;
    target.url = run->uploadUrl(target.objectName);
    target.archive = archive;
    // The first report comes once the request is on its way; a failure
    // before that has nothing to tell of an upload.
    run->onUploadProgress([report, &target](qint64 done, qint64 total) {
        if (target.archiveBytes < 0) {
            target.archiveBytes = total;
            report->uploadStarted(target);
        }
        report->uploadProgress(done, total);
    });
    const StageOutcome outcome = run->upload(target.objectName);
    report->uploadFinished(target, outcome);
    return outcome;
}

int ExitStatusOf(const StageOutcome& outcome)
{
    if (outcome.result.code() == LogUploadResult::Cancelled)
        return ExitInterrupted;
    return outcome.ok() ? ExitSuccess : ExitFailure;
}

}

int RunCommand(const CommandLine& commandLine, const QString& secret, Report* report)
{
    UploaderRun run;
    // Before anything is printed: whoever sees the first line may interrupt.
    const InterruptWatch interrupts([&run] { run.cancel(); });

    const QString dataDirectory = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    report->dataDirectory(dataDirectory);
    const QString archive = dataDirectory + "/" + QLatin1String(kArchiveName);

    if (commandLine.uploads())
        run.setUploadParams(commandLine.keyId, secret, commandLine.host, commandLine.bucket);
    StageOutcome outcome;
    if (commandLine.command != CommandLine::Upload)
        outcome = Pack(&run, archive, report);
    if (commandLine.command == CommandLine::Upload || (commandLine.command == CommandLine::Send && outcome.ok()))
        outcome = Upload(&run, commandLine, archive, report);
    const int exitStatus = ExitStatusOf(outcome);
    report->finish(exitStatus);
    return exitStatus;
}
