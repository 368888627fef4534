#ifndef TOOLS_CLI_RUN_COMMAND_H
#define TOOLS_CLI_RUN_COMMAND_H

#include "command_line.h"

class Report;

// Runs pack, upload or send in the data directory that Qt gives the current
// organization and application names; returns the exit status.
int RunCommand(const CommandLine& commandLine, const QString& secret, Report* report);

#endif
