#ifndef BREVAK_SAVEFILEIO_H
#define BREVAK_SAVEFILEIO_H

#include <QtGlobal>

#include <minizip/ioapi.h>

class QSaveFile;

// The file minizip writes into, and how far the kernel has been asked to
// write it back to disk already.
struct SaveFileSink
{
    QSaveFile* file;
    qint64 writebackStart = 0;
};

// minizip's file functions over an open QSaveFile, so that minizip writes
// into the temporary file that QSaveFile commits in one step. minizip's
// own close leaves the file open: committing or discarding it is up to the
// owner of the QSaveFile.
zlib_filefunc64_def saveFileFunctions(SaveFileSink* sink);

#endif
