#ifndef BREVAK_INPUTFILE_H
#define BREVAK_INPUTFILE_H

#include "platform.h"

#include <QByteArray>
#include <QString>

// One regular file opened for packing. Its size is taken when it is opened,
// and no more than that is ever read: a file that keeps growing while it is
// packed yields the part that was there at the start, one that shrinks
// yields what is left, so the bytes read always form a prefix of the file.
// Others may go on writing it meanwhile (on Windows too: it is opened
// sharing reading, writing and deletion).
class InputFile
{
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Each refuses anything but a regular file, and a file locked against
    // reading. The file at `path` may be reached through links.
    bool open(const QString& path);
    // The file `name` in the open `folder`, found by a folder walk: a link
    // there is refused (it may have replaced the file since the folder was
    // listed).
    bool openIn(platform::Handle folder, const platform::NativeChar* name);

    qint64 size() const { return status_.size; }
    // What is still to be read, as far as the size taken at open goes.
    qint64 remaining() const { return left_; }
    qint64 modified() const { return status_.modified; }
    platform::Handle handle() const { return file_; }
    quint32 mode() const { return status_.mode; }

    // The first bytes of the file, without moving on.
    QByteArray head(int len) const;

    // Reads up to `len` bytes, short only at the end of the file. Returns
    // the number read (0 at the end) or -1 on a read error.
    qint64 read(unsigned char* buf, qint64 len);

private:
    bool opened();

    platform::Handle file_ = platform::noHandle;
    platform::Status status_;
    qint64 offset_ = 0;
    qint64 left_ = 0;
};

#endif
