#include "run_command.h"

#include "exit_status.h"
#include "object_name.h"
#include "report.h"
#include "uploader_run.h"

#include <logupload/upload_url.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The file that packing writes and uploading reads, in the data directory.
const char kArchiveName[] = "log_upload.zip";

qint64 SizeOrMinusOne(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : -1;
}

bool Pack(UploaderRun* run, const QString& dataDirectory, const QString& archive, Report* report)
{
    report->packStarting(SummarizeInputFolders(dataDirectory));
    const StageOutcome outcome = run->pack();
    // After a failure a file there is an earlier one, not this packing's.
    report->packFinished(outcome, archive, outcome.ok ? SizeOrMinusOne(archive) : -1);
    return outcome.ok;
}

bool Upload(UploaderRun* run, const CommandLine& commandLine, const QString& archive, Report* report)
{
    const QString objectName = commandLine.objectName.isEmpty()
                                   ? DefaultObjectName(QCoreApplication::applicationName(),
                                                       QDateTime::currentDateTimeUtc())
                                   : commandLine.objectName;
    report->uploadStarting(objectName, MakeUploadTarget(commandLine.host, commandLine.keyId, objectName), archive,
                           SizeOrMinusOne(archive));
    const StageOutcome outcome = run->upload(objectName);
    report->uploadFinished(outcome);
    return outcome.ok;
}

}

int RunCommand(const CommandLine& commandLine, const QString& secret, Report* report)
{
    const QString dataDirectory = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    report->dataDirectory(dataDirectory);
    const QString archive = dataDirectory + "/" + QLatin1String(kArchiveName);

    UploaderRun run;
    if (!run.isValid()) {
        report->error(QStringLiteral("the library could not create an uploader."));
        report->finish(false);
        return ExitFailure;
    }
    if (commandLine.uploads())
        run.setUploadParams(commandLine.keyId, secret, commandLine.host);
    bool ok = true;
    if (commandLine.command != CommandLine::Upload)
        ok = Pack(&run, dataDirectory, archive, report);
    if (ok && commandLine.uploads())
        ok = Upload(&run, commandLine, archive, report);
    report->finish(ok);
    return ok ? ExitSuccess : ExitFailure;
}
