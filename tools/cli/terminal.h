#ifndef TOOLS_CLI_TERMINAL_H
#define TOOLS_CLI_TERMINAL_H

// Whether the process's standard error goes to a terminal (a console on
// Windows), where a progress line may be redrawn; not when it goes to a
// file, a pipe or the null device.
bool StandardErrorIsTerminal();

#endif
