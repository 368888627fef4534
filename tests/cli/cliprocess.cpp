#include "cliprocess.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QProcess>

QJsonObject CliResult::json() const
{
    return QJsonDocument::fromJson(out.toUtf8()).object();
}

bool StartCli(QProcess* process, const QStringList& args, const QMap<QString, QString>& env)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LOGUPLOAD_ACCESS_KEY_SECRET"));
    for (auto it = env.begin(); it != env.end(); ++it) {
        if (it.value().isNull())
            environment.remove(it.key());
        else
            environment.insert(it.key(), it.value());
    }
    process->setProcessEnvironment(environment);
    process->start(QStringLiteral(CLI_PROGRAM), args);
    return process->waitForStarted();
}

CliResult RunCli(const QStringList& args, const QMap<QString, QString>& env)
{
    QProcess process;
    StartCli(&process, args, env);
    CliResult result;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        result.err = process.errorString() + "\n" + QString::fromUtf8(process.readAllStandardError());
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
#ifdef Q_OS_WIN
    // The C runtime writes each line break of text output as CRLF there.
    result.out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.err.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
#endif
    return result;
}

QStringList TestAppArgs()
{
    return {QStringLiteral("--org"), QCoreApplication::organizationName(), QStringLiteral("--app"),
            QCoreApplication::applicationName()};
}
