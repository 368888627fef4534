#include "inputfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

InputFile::~InputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool InputFile::open(const QByteArray& path)
{
    return openAt(AT_FDCWD, path.constData(), true);
}

bool InputFile::openIn(int folderFd, const char* name)
{
    return openAt(folderFd, name, false);
}

bool InputFile::openAt(int folderFd, const char* path, bool followLinks)
{
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW);
    fd_ = ::openat(folderFd, path, flags);
    if (fd_ < 0)
        return false;
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    size_ = left_ = st.st_size;
    modified_ = st.st_mtime;
    mode_ = st.st_mode;
    return true;
}

QByteArray InputFile::head(int len) const
{
    QByteArray bytes(len, Qt::Uninitialized);
    const ssize_t n = ::pread(fd_, bytes.data(), size_t(len), 0);
    bytes.resize(n > 0 ? int(n) : 0);
    return bytes;
}

qint64 InputFile::read(unsigned char* buf, qint64 len)
{
    if (len > left_)
        len = left_;
    qint64 done = 0;
    while (done < len) {
        const ssize_t n = ::read(fd_, buf + done, size_t(len - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0) {
            left_ = done;  // shrunk: what was read is all there is
            break;
        }
        done += n;
    }
    left_ -= done;
    return done;
}
