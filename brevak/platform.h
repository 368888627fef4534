#ifndef BREVAK_PLATFORM_H
#define BREVAK_PLATFORM_H

#include "brevakcontrol.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <ctime>
#include <string>

class FolderListing;

// What brevak asks of the operating system, in one place: walking a folder
// without following links, reading the files it packs, writing an archive
// beside its target and putting it in place, and the local time of the
// MS-DOS dates. platform_posix.cpp and platform_windows.cpp implement it;
// the build takes the one for its target. Paths come in as Qt spells them.
namespace platform {

// A file or folder held open: a descriptor on POSIX, a HANDLE on Windows.
using Handle = std::intptr_t;
constexpr Handle noHandle = -1;

// A name as the file system spells it: bytes on POSIX, UTF-16 on Windows
// (what the ...W functions take).
#ifdef _WIN32
using NativeString = std::wstring;
#else
using NativeString = std::string;
#endif
using NativeChar = NativeString::value_type;

// What an archive keeps of a regular file or a folder.
struct Status
{
    bool isFolder = false;
    qint64 size = 0;
    qint64 modified = 0;  // seconds since 1970, UTC
    // A Unix st_mode. On Windows it is made up from the attributes, as
    // unzip and 7-Zip restore it: 0644, 0444 for a read-only file, 0755 for
    // a folder.
    quint32 mode = 0;
};

void close(Handle handle);

// The folder at `path`, which may be reached through links.
Handle openFolder(const QString& path);
// The subfolder `name` of `folder`, with its status; refused when it is a
// link (a symbolic link, or on Windows any reparse point), which may have
// taken the place of the folder since it was listed.
Handle openFolderIn(Handle folder, const NativeChar* name, Status* status);
// Adds the regular files and folders in `folder` to `listing`, in no
// particular order; links, "." and ".." and anything else are left out.
// False when it can't be read to the end, or (where a listing costs a
// call for each name) when the listing says the call was cancelled.
bool listFolder(Handle folder, FolderListing* listing);
// Whether the name `a` comes before `b` in the byte order of their entry
// names.
bool entryNameBefore(const NativeChar* a, const NativeChar* b);
// A listed name as it goes into an archive: its bytes (POSIX), UTF-8
// (Windows).
QByteArray entryName(const NativeChar* name);

// Whether the call that has just failed on this thread failed for want of
// memory or descriptors (the process's or the system's), rather than for
// what it was asked to open: that fails a packing, which would otherwise
// leave out what it could not open.
bool ranShort();

// What a call was doing when it failed, for lastError().
enum class Doing {
    OpeningFolder,   // one that the archive must hold
    MakingTarget,    // the temporary file beside the target
    WritingTarget,   // writing it, or flushing it to disk
    PuttingInPlace,  // replace()
};
// The cause, as a control tells it, of the failure that has just happened
// on this thread while doing `doing`.
BrevakControl::Error lastError(Doing doing);

// A regular file opened for reading, with its status as the open file has
// it. Anything else is refused, and so is a file locked against reading.
// At `path`, reached through links if need be:
Handle openFile(const QString& path, Status* status);
// `name` in `folder`, itself no link (see openFolderIn):
Handle openFileIn(Handle folder, const NativeChar* name, Status* status);
// Reads up to `len` bytes at `offset`, fewer only at the end of the file.
// Returns the number read, or -1 on a read error.
qint64 readAt(Handle file, qint64 offset, unsigned char* buffer, qint64 len);
// A new, empty file beside `target` for an archive to be written into.
// Where the system can, it has no name until replace() (Linux: O_TMPFILE),
// so that a process killed while writing leaves nothing behind; `path`
// holds its name if it has one (temporaryname.h). noHandle when no file
// can be made.
Handle createBeside(const QString& target, NativeString* path);
bool writeAt(Handle file, quint64 offset, const char* data, qint64 len);
// A second handle on the same open file, for flushing it on another thread.
Handle duplicate(Handle file);
// Makes what was written to the file so far durable.
bool flushToDisk(Handle file);
// Closes the file made by createBeside and puts it in the place of
// `target` in one step: true when it is there; false when it could not be,
// the file is then removed and whatever stood at `target` is as it was. No
// other handle on the file may be open.
bool replace(Handle file, const NativeString& path, const QString& target);
// Closes the file made by createBeside and removes it.
void discard(Handle file, const NativeString& path);

// A file name from Qt as entry names hold it (see entryName).
QByteArray entryBytes(const QString& name);

// `seconds` since 1970 in local time, by the system's rules for that
// instant (POSIX: TZ or the system's zone; Windows: the zone Windows is set
// to); false when they can't say.
bool localTime(qint64 seconds, std::tm* local);

// How many cores this process may run on (its CPU affinity, which taskset,
// cgroups' cpusets and job objects narrow), or 0 when that can't be told.
int usableCores();

}

#endif
