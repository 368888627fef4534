#ifndef LOGUPLOAD_LOG_PACKING_H
#define LOGUPLOAD_LOG_PACKING_H

#include <QString>

class BrevakControl;

// How a packing of the data directory ended.
struct LogPacking {
    enum Outcome {
        Packed,
        Cancelled,
        FolderMissing,       // `folder` is not a folder in the data directory
        FolderUnreadable,    // `folder`, or something in it, could not be read
        DirectoryUnwritable, // the lock file or the archive can't be made there
        DiskFull,
        OutOfResources,      // memory, threads or descriptors
        Failed,              // for a reason not known more closely
    };
    Outcome outcome = Failed;
    QString folder; // "log", "database" or "dump", where it concerns one
};

// Packs the log, database and dump folders of the data directory into
// archiveName there, as ZipLogs does: waiting first while another packer
// (in any process) packs that directory, then each folder's archive an
// entry of the one archive, dump left out when it is missing. With a
// control, packing can be followed and cancelled (also while waiting); the
// control then also learns why packing failed. Never throws.
LogPacking PackDataDirectory(const QString& archiveName, BrevakControl* control);

#endif
