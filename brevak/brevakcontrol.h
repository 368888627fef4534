#ifndef BREVAK_BREVAKCONTROL_H
#define BREVAK_BREVAKCONTROL_H

#include "brevak.h"

#include <QScopedPointer>
#include <QString>
#include <QtGlobal>

class BrevakControlPrivate;

// What a caller of Brevak::ZipDirArchives sees of the call while it runs
// and after it has failed: how far it has read (progress(), to override),
// a way to stop it from another thread (cancel()), and the cause of a
// failure (error(), errorPath()). One call at a time may use an object;
// each call starts by clearing the error, and keeps nothing of its own in
// the object once it has returned.
//
// With a control, the call first walks the folders to add up the sizes of
// the files it is going to pack, then packs them as it would without one:
// the archive is the same byte for byte. The walk costs about one more
// listing of every folder (bench/README.md gives the figure).
class BREVAK_EXPORT BrevakControl
{
public:
    // Why a call failed. When several things went wrong, the first one met.
    enum Error {
        NoError,           // the call succeeded (or none has run)
        Cancelled,         // cancel() came before the archive was in place
        FolderMissing,     // a folder that is not optional does not exist, or is not a folder
        FolderUnreadable,  // a folder that is not optional may not be read
        TargetUnwritable,  // no file may be made beside the target, or put in its place (or it is a folder)
        DiskFull,          // the disk, or the user's quota, ran full while the archive was written
        OutOfResources,    // memory, descriptors or threads ran short
        OtherError         // anything else: an argument not as described, a failing disk, ...
    };

    BrevakControl();
    virtual ~BrevakControl();

    // From any thread, at any time: the call using this control stops soon,
    // fails with Cancelled, and leaves whatever stood at its target as it
    // was and nothing beside it, its threads ended. Soon: each thread
    // finishes the piece it is on (up to 1 MiB), then the temporary file
    // is let go of, which on a disk that discards freed blocks at once
    // takes time in proportion to what of it was flushed already
    // (bench/README.md has figures). Once the archive is in place the call
    // has succeeded, and a cancel() that comes later changes nothing. A
    // cancelled control stays cancelled: a call given it fails at once.
    void cancel();
    bool isCancelled() const;

    // Once a call has returned: the first cause of its failure, NoError
    // after a success.
    Error error() const;
    // The folder, or the target file, that the error concerns, where one
    // is known; empty otherwise.
    QString errorPath() const;

protected:
    // Called on the thread that called ZipDirArchives: first (0, total)
    // once the total is known and before any file's bytes are read, then as
    // bytes are read, at most once per piece read (1 MiB, or a smaller
    // file), `bytesRead` never decreasing and never above `bytesTotal`. The
    // total is the sum of the sizes of the regular files that will be
    // packed, found by walking the folders before packing starts. On
    // success the last call is (total, total), also when files grew or
    // shrank while they were packed. The call waits for it to return: keep it short (throttle anything costly,
    // such as signals to a GUI), and do not throw. The default does nothing.
    virtual void progress(qint64 bytesRead, qint64 bytesTotal);

private:
    Q_DISABLE_COPY(BrevakControl)
    Q_DECLARE_PRIVATE(BrevakControl)
    QScopedPointer<BrevakControlPrivate> d_ptr;
};

#endif
