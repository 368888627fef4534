#ifndef TOOLS_CLI_EXIT_STATUS_H
#define TOOLS_CLI_EXIT_STATUS_H

// What the process returns, for scripts.
enum ExitStatus {
    ExitSuccess = 0,
    ExitFailure = 1,      // packing or uploading failed
    ExitBadUsage = 2,     // the command line, the secret or the CA file could not be used
    ExitInterrupted = 130, // Ctrl-C or SIGTERM cancelled what ran, as shells report SIGINT
};

#endif
