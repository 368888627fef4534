#ifndef BREVAK_INPUTFILE_H
#define BREVAK_INPUTFILE_H

#include <QByteArray>

#include <sys/types.h>
#include <time.h>

// One regular file opened for packing. Its size is taken when it is opened,
// and no more than that is ever read: a file that keeps growing while it is
// packed yields the part that was there at the start, one that shrinks
// yields what is left, so the bytes read always form a prefix of the file.
class InputFile
{
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Each refuses anything but a regular file. The file at `path` may be
    // reached through symbolic links.
    bool open(const QByteArray& path);
    // The file `name` in the folder open at `folderFd`, found by a folder
    // walk: a symbolic link there is refused (it may have replaced the file
    // since the folder was listed).
    bool openIn(int folderFd, const char* name);

    qint64 size() const { return size_; }
    // What is still to be read, as far as the size taken at open goes.
    qint64 remaining() const { return left_; }
    time_t modified() const { return modified_; }
    mode_t mode() const { return mode_; }

    // The first bytes of the file, without moving on.
    QByteArray head(int len) const;

    // Reads up to `len` bytes, short only at the end of the file. Returns
    // the number read (0 at the end) or -1 on a read error.
    qint64 read(unsigned char* buf, qint64 len);

private:
    bool openAt(int folderFd, const char* path, bool followLinks);

    int fd_ = -1;
    qint64 size_ = 0;
    qint64 left_ = 0;
    time_t modified_ = 0;
    mode_t mode_ = 0;
};

#endif
