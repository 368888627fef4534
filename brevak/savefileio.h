#ifndef BREVAK_SAVEFILEIO_H
#define BREVAK_SAVEFILEIO_H

#include <QtGlobal>

#include "diskflusher.h"

#include <minizip/ioapi.h>

class QSaveFile;

// The file minizip writes into, and where the last flush to disk along
// the way was asked for.
struct SaveFileSink
{
    explicit SaveFileSink(QSaveFile* f) : file(f) {}

    QSaveFile* file;
    qint64 flushedUpTo = 0;
    DiskFlusher flusher;
};

// minizip's file functions over an open QSaveFile, so that minizip writes
// into the temporary file that QSaveFile commits in one step. minizip's
// own close leaves the file open: committing or discarding it is up to the
// owner of the QSaveFile.
zlib_filefunc64_def saveFileFunctions(SaveFileSink* sink);

#endif
