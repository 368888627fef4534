#include "savefileio.h"

#include <QSaveFile>

namespace {

constexpr qint64 flushStep = 2 << 20;

SaveFileSink* sinkOf(voidpf opaque)
{
    return static_cast<SaveFileSink*>(opaque);
}

QSaveFile* fileOf(voidpf opaque)
{
    return sinkOf(opaque)->file;
}

// The commit flushes the file to disk before putting it in place. Flushing
// each completed step on the side while the archive is still being made
// leaves that flush the last step only, not the whole archive.
void flushAlong(SaveFileSink* sink)
{
    const qint64 end = sink->file->pos();
    if (end - sink->flushedUpTo < flushStep || !sink->file->flush())
        return;
    sink->flusher.request();
    sink->flushedUpTo = end;
}

voidpf ZCALLBACK openFile(voidpf opaque, const void*, int)
{
    return fileOf(opaque)->isOpen() ? opaque : nullptr;
}

uLong ZCALLBACK readFile(voidpf, voidpf, void*, uLong)
{
    return 0;  // archives are only ever created, never read back
}

uLong ZCALLBACK writeFile(voidpf opaque, voidpf, const void* buf, uLong size)
{
    const qint64 n = fileOf(opaque)->write(static_cast<const char*>(buf), qint64(size));
    if (n <= 0)
        return 0;
    flushAlong(sinkOf(opaque));
    return uLong(n);
}

ZPOS64_T ZCALLBACK tellFile(voidpf opaque, voidpf)
{
    return ZPOS64_T(fileOf(opaque)->pos());
}

long ZCALLBACK seekFile(voidpf opaque, voidpf, ZPOS64_T offset, int origin)
{
    QSaveFile* f = fileOf(opaque);
    qint64 base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = f->pos();
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = f->size();
    return f->seek(base + qint64(offset)) ? 0 : -1;
}

int ZCALLBACK closeFile(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK fileError(voidpf opaque, voidpf)
{
    return fileOf(opaque)->error() != QFileDevice::NoError;
}

}

zlib_filefunc64_def saveFileFunctions(SaveFileSink* sink)
{
    zlib_filefunc64_def f;
    f.zopen64_file = openFile;
    f.zread_file = readFile;
    f.zwrite_file = writeFile;
    f.ztell64_file = tellFile;
    f.zseek64_file = seekFile;
    f.zclose_file = closeFile;
    f.zerror_file = fileError;
    f.opaque = sink;
    return f;
}
