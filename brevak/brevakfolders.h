#ifndef BREVAK_BREVAKFOLDERS_H
#define BREVAK_BREVAKFOLDERS_H

#include "brevak.h"

#include <QList>
#include <QString>

// For logupload alone, which packs folders into archives only to join them
// into one with ZipFiles of the same object right after, and then removes
// them: not installed, and no part of Brevak's interface.

struct FolderZip
{
    QString folder;
    QString zipFile;
};

// Packs each folder into its zip file as ZipDir(folder, zipFile, "", "", "")
// does, with the same bytes and results, but all of them in one go: a
// folder's pieces go to the workers while those of the folders before it
// are still being deflated, so that no worker waits for the end of each
// archive. The archives are not flushed to disk before they are put in
// place: a power cut may leave one cut short, which is no matter for one
// that is joined and removed while the system runs, and for one that a
// failed call left behind as long as the next call removes it before it
// packs again. Returns ZipDir's result for each folder, in order.
//
// With `joinInto`, the join of the archives that are written, in order,
// into that file, each named by its path below `baseDir`, begins
// meanwhile: each archive is copied in as soon as it is in place, while
// the workers deflate what comes after it. ZipFiles of just those archives
// into `joinInto`, with that base, then has little left to do.
BREVAK_EXPORT QList<bool> zipFolders(Brevak* brevak, const QList<FolderZip>& folders,
                                     const QString& joinInto = QString(), const QString& baseDir = QString());

#endif
