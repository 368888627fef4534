#ifndef TOOLS_CLI_EXIT_STATUS_H
#define TOOLS_CLI_EXIT_STATUS_H

// What the process returns, for scripts.
enum ExitStatus {
    ExitSuccess = 0,
    ExitFailure = 1,    // packing or uploading failed
    ExitBadUsage = 2,   // the command line or the secret could not be used
};

#endif
