#ifndef BREVAK_BREVAK_H
#define BREVAK_BREVAK_H

#include <QList>
#include <QScopedPointer>
#include <QString>
#include <QStringList>

#if defined(BREVAK_BUILDING)
#  define BREVAK_EXPORT Q_DECL_EXPORT
#else
#  define BREVAK_EXPORT Q_DECL_IMPORT
#endif

// A zip writer. Each operation writes its archive to a temporary file beside
// the target and moves it into place only once it is complete, so a failed or
// interrupted call never leaves a partial archive at the target path and an
// archive that stood there before survives; nor, killed, a temporary file
// where the system helps it (on Linux the file has no name until then, on
// Windows it is deleted on close).
// A folder at the target path fails the call, and so, on Windows, does a
// target that another program holds open without sharing its deletion.
//
// Data is read and written in pieces, so memory does not grow with the
// size of the files. Archives are read by every common zip reader (Info-ZIP,
// 7-Zip, libzip, Python's zipfile) at any size and count: a file that may
// reach 4 GiB, or starts past it, keeps its sizes in ZIP64 fields, and more
// than 65,535 entries or a central directory past 4 GiB get the ZIP64 end
// record. Names that are valid UTF-8 carry the zip UTF-8 flag (but for
// those with control characters, which libzip refuses so flagged); others
// go in as the bytes they are. Each entry is made by Unix and keeps its
// file's mode (on Windows one made up from the read-only attribute: 0644,
// 0444, folders 0755), with the MS-DOS read-only bit when the owner may not
// write, and its modification time: also to the second, in an extended
// timestamp field, for times from 1970 to 2106. So the same files give the
// same archive on Linux and on Windows. A file that grows or shrinks while
// it is packed goes in as the part of it that was read: always a prefix of
// the file, with its own size and CRC. Files are read while others write
// them (on Windows they are opened sharing reading, writing and deletion);
// one that another program holds without sharing its reading counts as
// unreadable.
//
// Deflating is done by libdeflate at level 6, in pieces of 1 MiB on worker
// threads; the pieces of a file join into one deflate stream. The threads
// belong to the call: they start with it as work arrives and have ended
// when it returns, so that nothing of one call outlasts it or reaches the
// next. BREVAK_THREADS in the environment, as it stands when the call
// starts, sets how many there may be (default: the cores the process may
// run on, as taskset or a container's cpuset leave them; at most 256).
// When the system starts no more (a process limit, the address
// space), the call goes on with those it has, down to the calling thread
// alone. The archive is the same byte for byte whatever the number. One
// call at a time: an object is not to be used from two threads at once.
//
// Memory: the data in the works takes at most about 64 MiB plus 4 MiB per
// thread, whatever the size of the files. Each entry adds what the central
// directory keeps of it until the archive is done (46 bytes, its name, and
// 9 bytes of timestamp), and each item of the folder being walked its name
// and 16 bytes: 200,000 empty files with names of 208 bytes in one folder
// took about 520 bytes each beyond a call without entries (99 MiB), spread
// over 200 folders about 340 (bench/README.md). Folders are walked to any
// depth that the entry names allow, with at most 32 of them open at a time.
//
// A call that runs out of memory, or out of descriptors while it walks a
// folder, fails: it writes nothing, and whatever stood at the target stays
// as it was.
//
// Where the system gives temporary files a name (file systems without
// Linux's unnamed files, or Windows when a file can't be marked for
// deletion), a killed call may leave one beside the target, named as the
// target plus a full stop, six letters or digits, and ".partial";
// RemoveTemporaries removes them.
class BrevakPrivate;
class BrevakControl;  // brevakcontrol.h

// One folder of ZipDirArchives.
struct BrevakFolder
{
    QString folder;
    QString entryName;      // of its archive in the outer one
    bool optional = false;  // left out when it can't be opened as a folder, rather than failing the call
};

class BREVAK_EXPORT Brevak
{
public:
    Brevak();
    virtual ~Brevak();

    // Packs every regular file below `folder` (hidden ones included),
    // whatever the length of its path, into `zipFile`, stored or deflated
    // as ZipFiles does, and every subfolder that holds none as a folder
    // entry; an empty folder gives an archive without entries. Symbolic
    // links below `folder` (on Windows: reparse points, junctions among
    // them) are neither followed nor packed. Entry names
    // start with `rootName` + "/" and then follow the path below `folder`
    // with "/" separators; an empty `rootName` means the folder's own name,
    // so that the archive unpacks to a copy of the folder. A `rootName`
    // must be relative, without "." or ".." parts. `comment` becomes the
    // archive comment (none when empty). `reserved` must be empty.
    //
    // Returns false, writing nothing, when `folder` is not a readable
    // folder or an argument is not as described. A file or subfolder that
    // can't be read, or whose name is too long for the headers (64 KiB), is
    // left out and the archive of the rest is still written, but the result
    // is false; so it is when reading fails part way through a file, whose
    // entry then holds what was read before. A subfolder whose contents were
    // all left out gets no entry: it did not hold nothing.
    bool ZipDir(const QString& folder, const QString& zipFile,
                const QString& rootName, const QString& comment,
                const QString& reserved);

    // Packs the listed files into `zipFile`, one entry each, in list order.
    // Entry i is named entryNames[i] when `entryNames` is not empty (it must
    // then be as long as `files`), otherwise by the file's path relative to
    // `baseDir`, or its bare file name when it lies outside `baseDir` (or
    // `baseDir` is empty); paths are compared as given, made absolute,
    // without resolving links. Names must be relative, without "." or ".."
    // parts, and each may occur once. Files whose first bytes show an
    // already compressed format (zip, gzip, xz, ...) are stored; others are
    // deflated. `comment` becomes the archive comment (none when empty).
    // `reserved1` and `reserved2` must be empty.
    //
    // Returns true only when the archive is complete at `zipFile`. On any
    // failure (a listed file missing, unreadable or not a regular file, an
    // argument not as described, a write error) it returns false and
    // whatever stood at `zipFile` is left as it was.
    bool ZipFiles(const QStringList& files, const QStringList& entryNames,
                  const QString& zipFile, const QString& baseDir,
                  const QString& comment, const QString& reserved1,
                  const QString& reserved2);

    // Packs each folder into an archive of its own, byte for byte the one
    // that ZipDir(folder, <file>, "", "", "") writes, and stores those
    // archives, in list order, as the entries of one archive at `zipFile`,
    // named by `entryName`: an archive of archives, written in one pass.
    // The folder archives are never files of their own, so no more room is
    // needed on the disk than the outer archive takes; each is written into
    // its entry while the workers deflate the folders after it. The entries
    // are stored, made now as files of mode 0644, and keep their sizes in
    // ZIP64 fields, since they are known only once the archive is written.
    // Names must be relative, without "." or ".." parts, and each may occur
    // once. `comment` becomes the outer archive's comment (none when empty).
    //
    // Returns true only when the archive is complete at `zipFile`. A file
    // or subfolder that ZipDir would leave out (and report by its result)
    // is left out of its folder's archive in the same way, and does not
    // fail the call. An optional folder that can't be opened as a folder
    // has no entry. On any other failure (a folder that is not optional
    // can't be opened, an argument not as described, a write error, the
    // system running short) it returns false and whatever stood at
    // `zipFile` is left as it was.
    bool ZipDirArchives(const QList<BrevakFolder>& folders, const QString& zipFile,
                        const QString& comment);
    // The same, watched and steered through `control` (brevakcontrol.h),
    // which may be null: progress as files are read, cancel() from another
    // thread, and the cause when it fails.
    bool ZipDirArchives(const QList<BrevakFolder>& folders, const QString& zipFile,
                        const QString& comment, BrevakControl* control);

    // Removes the temporary files that killed calls writing `zipFile` left
    // beside it (see above). Only for a caller that knows no call writing
    // `zipFile` runs meanwhile, in any process: it would remove that
    // call's file.
    static void RemoveTemporaries(const QString& zipFile);

private:
    Q_DISABLE_COPY(Brevak)
    Q_DECLARE_PRIVATE(Brevak)
    QScopedPointer<BrevakPrivate> d_ptr;
};

#endif
