#ifndef BREVAK_ZIPOUTPUT_H
#define BREVAK_ZIPOUTPUT_H

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <minizip/zip.h>

#include "savefileio.h"

struct EntryHeader;

// A zip archive being written to a temporary file beside its target. It
// takes the target's place only in commit(); if it is destroyed first, or
// anything failed on the way, the temporary file is removed and whatever
// stood at the target stays as it was.
class ZipOutput
{
public:
    explicit ZipOutput(const QString& target);
    ~ZipOutput();
    ZipOutput(const ZipOutput&) = delete;
    ZipOutput& operator=(const ZipOutput&) = delete;

    // False when the target is a folder or no temporary file can be made.
    bool open();

    bool addFolder(const EntryHeader& header);

    // A deflated entry whose raw deflate stream the caller supplies through
    // write(), ended by endDeflated() with the size and CRC-32 of the data.
    bool beginDeflated(const EntryHeader& header);
    bool endDeflated(quint64 size, unsigned long crc);

    // A stored entry: minizip counts and checksums what write() gives it.
    bool beginStored(const EntryHeader& header);
    bool endStored();

    bool write(const unsigned char* data, qint64 len);

    // Writes the central directory and puts the archive in place.
    bool commit(const QByteArray& comment);

private:
    bool begin(const EntryHeader& header, int method, bool raw);
    bool check(int minizipResult);

    QSaveFile file_;
    SaveFileSink sink_{&file_};
    zipFile zip_ = nullptr;
    bool failed_ = false;
};

#endif
