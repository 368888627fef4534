#ifndef TESTS_CLI_CLIPROCESS_H
#define TESTS_CLI_CLIPROCESS_H

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

class QProcess;

// One run of the logupload program, as a user's shell runs it.
struct CliResult {
    int exitCode = -1; // -1: it did not run or did not end by itself
    QString out;       // line breaks as \n, also from a Windows program
    QString err;

    // stdout as the JSON object that --json prints (empty if it is not one).
    QJsonObject json() const;
};

// Environment changes for the run: a null value removes the variable. The
// child starts from this process's environment, so XDG_DATA_HOME as set by
// TestDataDir reaches it. LOGUPLOAD_ACCESS_KEY_SECRET is removed unless given.
CliResult RunCli(const QStringList& args, const QMap<QString, QString>& env = {});

// Starts the program in `process` with the environment as RunCli makes it,
// for a test that acts on it while it runs; false if it did not start.
bool StartCli(QProcess* process, const QStringList& args, const QMap<QString, QString>& env = {});

// The arguments that select TestDataDir's data directory.
QStringList TestAppArgs();

#endif
