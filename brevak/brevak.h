#ifndef BREVAK_BREVAK_H
#define BREVAK_BREVAK_H

#include <QString>
#include <QStringList>

#if defined(BREVAK_BUILDING)
#  define BREVAK_EXPORT Q_DECL_EXPORT
#else
#  define BREVAK_EXPORT Q_DECL_IMPORT
#endif

// A zip writer. Both operations write the archive to a temporary file beside
// the target and move it into place only once it is complete, so a failed or
// interrupted call never leaves a partial archive at the target path and an
// archive that stood there before survives.
//
// Worker threads: BREVAK_THREADS in the environment sets how many deflate
// workers a call may use (default: the number of cores). The archive is the
// same byte for byte whatever the number.
class BREVAK_EXPORT Brevak
{
public:
    Brevak();
    virtual ~Brevak();

    // Packs every regular file and every folder below `folder` (hidden ones
    // included; symbolic links are neither followed nor packed) into
    // `zipFile`, deflated. Entry names start with `rootName` + "/" and then
    // follow the path below `folder` with "/" separators; an empty
    // `rootName` means the folder's own name, so the archive unpacks to a
    // copy of the folder. `comment` becomes the archive comment (none when
    // empty). `reserved` must be empty.
    //
    // Returns false, writing nothing, when `folder` is not a folder or
    // `reserved` is not empty. A file that can't be read is left out and
    // the archive of the rest is still written, but the result is false.
    bool ZipDir(const QString& folder, const QString& zipFile,
                const QString& rootName, const QString& comment,
                const QString& reserved);

    // Packs the listed files into `zipFile`, one entry each, in list order.
    // Entry i is named entryNames[i] when `entryNames` is not empty (it must
    // then be as long as `files`), otherwise by the file's path relative to
    // `baseDir`, or its bare file name when it lies outside `baseDir` (or
    // `baseDir` is empty). Files that are already compressed (zip, gz, ...)
    // are stored; others are deflated. `comment` becomes the archive
    // comment (none when empty). `reserved1` and `reserved2` must be empty.
    //
    // Returns true only when the archive is complete at `zipFile`. On any
    // failure (a file missing or unreadable, bad arguments, a write error)
    // it returns false and whatever stood at `zipFile` is left as it was.
    bool ZipFiles(const QStringList& files, const QStringList& entryNames,
                  const QString& zipFile, const QString& baseDir,
                  const QString& comment, const QString& reserved1,
                  const QString& reserved2);
};

#endif
