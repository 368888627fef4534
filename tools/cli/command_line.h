#ifndef TOOLS_CLI_COMMAND_LINE_H
#define TOOLS_CLI_COMMAND_LINE_H

#include <QString>
#include <QStringList>

class QCoreApplication;

// What the user asked for, once the command line has been checked.
struct CommandLine {
    enum Command { Pack, Upload, Send };
    Command command = Pack;
    QString commandName;
    QString objectName;     // empty: make a default one
    QString organization;   // empty: leave Qt's default
    QString application;
    QString host;
    QString keyId;
    QString bucket;         // empty: the library's default
    QString caFile;         // empty: the system's authorities alone
    QString secretFile;     // empty: take the secret from the environment
    bool json = false;

    bool uploads() const { return command != Pack; }
};

// Parses the application's arguments. Returns true with `result` filled in,
// or false with `exitStatus` set: 0 after --help or --version were printed,
// 2 after a usage error was printed to stderr.
bool ParseCommandLine(const QCoreApplication& app, CommandLine* result, int* exitStatus);

#endif
