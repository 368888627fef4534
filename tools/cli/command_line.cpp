#include "command_line.h"

#include "exit_status.h"
#include "usage_error.h"

#include <logupload/loguploader.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

namespace {

const char kDescription[] =
    "Packs the log, database and dump folders of an application's data directory\n"
    "into log_upload.zip and uploads it with one signed HTTP PUT, through the\n"
    "logupload library exactly as the application itself would.\n"
    "\n"
    "Commands:\n"
    "  pack            build log_upload.zip in the data directory\n"
    "  upload [OBJECT] upload the log_upload.zip that is there as OBJECT\n"
    "  send [OBJECT]   pack, then upload\n"
    "Without OBJECT the name is APP/YYYYMMDDTHHMMSSZ-RANDOM.zip (UTC), which sorts\n"
    "by time and does not collide.\n"
    "\n"
    "The data directory is the one Qt gives the application named by --org and\n"
    "--app (QStandardPaths::AppLocalDataLocation: on Linux $XDG_DATA_HOME/ORG/APP\n"
    "or ~/.local/share/ORG/APP, on Windows %LOCALAPPDATA%\\ORG\\APP); it is printed\n"
    "before anything else.\n"
    "\n"
    "The access key secret is read from the environment variable\n"
    "LOGUPLOAD_ACCESS_KEY_SECRET, or from the file given by --secret-file, never\n"
    "from the command line, where every user of the machine can read it.\n"
    "\n"
    "On a terminal, the progress of packing and of the upload (percent, bytes,\n"
    "rate) is redrawn on one line of stderr; not when stderr goes elsewhere, nor\n"
    "with --json.\n"
    "\n"
    "Ctrl-C or SIGTERM cancels what runs: nothing is stored, the earlier\n"
    "log_upload.zip stays as it was; a second Ctrl-C ends the program at once.\n"
    "\n"
    "Exit status: 0 success, 1 packing or upload failed, 2 bad usage,\n"
    "130 interrupted (Ctrl-C or SIGTERM).";

// Options that would put the secret into argv, where `ps` shows it to
// everyone. Refused before parsing, whatever else is on the line.
const char* const kSecretOptions[] = {"--secret", "--access-key-secret"};

QString SecretOptionIn(const QStringList& arguments)
{
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        for (const char* option : kSecretOptions) {
            const QLatin1String name(option);
            if (argument == name || argument.startsWith(name + QLatin1Char('=')))
                return name;
        }
    }
    return QString();
}

bool Refuse(const QString& message, int* exitStatus)
{
    *exitStatus = UsageError(message);
    return false;
}

}

bool ParseCommandLine(const QCoreApplication& app, CommandLine* result, int* exitStatus)
{
    const QStringList arguments = app.arguments();
    const QString secretOption = SecretOptionIn(arguments);
    if (!secretOption.isEmpty())
        return Refuse(secretOption
                              + " is refused: a secret on the command line can be read by every user "
                                "of this machine (ps, /proc). Put it into the environment variable "
                                "LOGUPLOAD_ACCESS_KEY_SECRET or into a file given by --secret-file FILE.",
                          exitStatus);

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption org(QStringLiteral("org"),
                                 QStringLiteral("Organization name of the application whose data directory is "
                                                "used (QCoreApplication::organizationName)."),
                                 QStringLiteral("NAME"));
    const QCommandLineOption application(QStringLiteral("app"),
                                         QStringLiteral("Application name whose data directory is used "
                                                        "(QCoreApplication::applicationName; default: "
                                                        "logupload). Also the first part of a default OBJECT."),
                                         QStringLiteral("NAME"));
    const QCommandLineOption host(QStringLiteral("host"),
                                  QStringLiteral("Upload host for upload and send: NAME[:PORT][/PATH]. A leading "
                                                 "http:// or https:// chooses the scheme; without one, http://."),
                                  QStringLiteral("HOST"));
    const QCommandLineOption keyId(QStringLiteral("key-id"),
                                   QStringLiteral("Access key id for upload and send."), QStringLiteral("ID"));
    const QCommandLineOption bucket(QStringLiteral("bucket"),
                                    QStringLiteral("Bucket for upload and send, named in the signature "
                                                   "(default: %1).")
                                        .arg(LogUploader::defaultBucket()),
                                    QStringLiteral("NAME"));
    const QCommandLineOption caFile(QStringLiteral("ca-file"),
                                    QStringLiteral("Trust the certificate authorities in this PEM file, beside "
                                                   "the system's, for an https:// host."),
                                    QStringLiteral("PEM"));
    const QCommandLineOption secretFile(QStringLiteral("secret-file"),
                                        QStringLiteral("Read the access key secret from FILE (one trailing line "
                                                       "break is dropped) instead of from "
                                                       "LOGUPLOAD_ACCESS_KEY_SECRET."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Print one JSON object with every stage's outcome on stdout "
                                                 "instead of the human-readable report and progress."));
    parser.addOptions({org, application, host, keyId, bucket, caFile, secretFile, json});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("pack, upload or send."));
    parser.addPositionalArgument(QStringLiteral("object"),
                                 QStringLiteral("Object name to upload as (upload and send only)."),
                                 QStringLiteral("[OBJECT]"));

    if (!parser.parse(arguments))
        return Refuse(parser.errorText(), exitStatus);
    if (parser.isSet(help)) {
        QTextStream(stdout) << parser.helpText();
        *exitStatus = ExitSuccess;
        return false;
    }
    if (parser.isSet(version)) {
        QTextStream(stdout) << LOGUPLOAD_CLI_NAME " " << app.applicationVersion() << "\n";
        *exitStatus = ExitSuccess;
        return false;
    }

    for (const QCommandLineOption& option : {org, application, host, keyId, bucket, caFile, secretFile}) {
        if (parser.isSet(option) && parser.value(option).isEmpty())
            return Refuse("--" + option.names().constFirst() + " needs a non-empty value.", exitStatus);
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return Refuse(QStringLiteral("no command given: pack, upload or send."), exitStatus);
    const QString command = positional.constFirst();
    if (command == QLatin1String("pack"))
        result->command = CommandLine::Pack;
    else if (command == QLatin1String("upload"))
        result->command = CommandLine::Upload;
    else if (command == QLatin1String("send"))
        result->command = CommandLine::Send;
    else
        return Refuse("unknown command '" + command + "': pack, upload or send.", exitStatus);
    result->commandName = command;

    const int maxPositional = result->uploads() ? 2 : 1;
    if (positional.size() > maxPositional)
        return Refuse("too many arguments for " + command + ": '" + positional.at(maxPositional) + "'.",
                          exitStatus);
    if (positional.size() == 2) {
        if (positional.at(1).isEmpty())
            return Refuse(QStringLiteral("OBJECT is empty; leave it out for a default name."), exitStatus);
        result->objectName = positional.at(1);
    }

    result->organization = parser.value(org);
    result->application = parser.value(application);
    result->host = parser.value(host);
    result->keyId = parser.value(keyId);
    result->bucket = parser.value(bucket);
    result->caFile = parser.value(caFile);
    result->secretFile = parser.value(secretFile);
    result->json = parser.isSet(json);

    if (result->uploads()) {
        if (result->host.isEmpty())
            return Refuse(command + " needs --host HOST.", exitStatus);
        if (result->keyId.isEmpty())
            return Refuse(command + " needs --key-id ID.", exitStatus);
    }
    *exitStatus = ExitSuccess;
    return true;
}
