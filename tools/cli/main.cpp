// logupload: packs and uploads an application's diagnostics from the shell,
// through the library's public interface alone. See `logupload --help`.
#include "access_secret.h"
#include "ca_file.h"
#include "command_line.h"
#include "human_report.h"
#include "json_report.h"
#include "run_command.h"
#include "usage_error.h"

#include <QCoreApplication>

#include <memory>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(LOGUPLOAD_CLI_VERSION));

    CommandLine commandLine;
    int exitStatus = 0;
    if (!ParseCommandLine(app, &commandLine, &exitStatus))
        return exitStatus;

    QString secret;
    if (commandLine.uploads()) {
        QString error;
        if (!ReadAccessSecret(commandLine.secretFile, &secret, &error))
            return UsageError(error);
    }
    if (!commandLine.caFile.isEmpty()) {
        QString error;
        if (!TrustCaFile(commandLine.caFile, &error))
            return UsageError(error);
    }

    // The names QStandardPaths builds the data directory from, as the
    // application itself sets them.
    if (!commandLine.organization.isEmpty())
        QCoreApplication::setOrganizationName(commandLine.organization);
    // Without --app the name is "logupload" under whatever name this build
    // is installed as, so that every build finds the same data directory.
    QCoreApplication::setApplicationName(commandLine.application.isEmpty() ? QStringLiteral("logupload")
                                                                            : commandLine.application);

    std::unique_ptr<Report> report;
    if (commandLine.json)
        report.reset(new JsonReport(commandLine.commandName));
    else
        report.reset(new HumanReport);
    return RunCommand(commandLine, secret, report.get());
}
