#include "platform.h"

#include "folderlisting.h"
#include "temporaryname.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

Status statusOf(const struct stat& st)
{
    Status s;
    s.isFolder = S_ISDIR(st.st_mode);
    s.size = st.st_size;
    s.modified = st.st_mtime;
    s.mode = quint32(st.st_mode);
    return s;
}

// Below the top a folder may not be a link: it may have replaced the folder
// since it was listed.
Handle openFolderAt(int parent, const char* name, bool followLink)
{
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
}

// Closes `fd`, which is not what was asked for, and gives noHandle; errno
// is `error` after it, for ranShort().
Handle refuse(int fd, int error)
{
    ::close(fd);
    errno = error;
    return noHandle;
}

Handle openFileAt(int folder, const char* path, bool followLinks, Status* status)
{
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
    const int fd = ::openat(folder, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return noHandle;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return refuse(fd, errno);
    if (!S_ISREG(st.st_mode))
        return refuse(fd, EINVAL);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *status = statusOf(st);
    return fd;
}

}

void close(Handle handle)
{
    if (handle != noHandle)
        ::close(int(handle));
}

Handle openFolder(const QString& path)
{
    return openFolderAt(AT_FDCWD, QFile::encodeName(path).constData(), true);
}

Handle openFolderIn(Handle folder, const NativeChar* name, Status* status)
{
    const int fd = openFolderAt(int(folder), name, false);
    if (fd < 0)
        return noHandle;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return refuse(fd, errno);
    *status = statusOf(st);
    return fd;
}

bool listFolder(Handle folder, FolderListing* listing)
{
    // The listing goes through a duplicate, which the directory stream takes
    // over, so that `folder` stays open for opening what is listed.
    const int duplicate = ::fcntl(int(folder), F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0)
        return false;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(duplicate), ::closedir);
    if (!dir) {
        refuse(duplicate, errno);
        return false;
    }
    for (std::size_t listed = 1;; ++listed) {
        // Every name costs a stat: a large folder is let go of when the
        // call is cancelled.
        if (listed % 1024 == 0 && listing->cancelled()) {
            dir.reset();
            errno = ECANCELED;
            return false;
        }
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (!e)
            break;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st;
        if (::fstatat(int(folder), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // gone since it was listed
        if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))
            listing->add(e->d_name, std::strlen(e->d_name), S_ISDIR(st.st_mode), st.st_size);
    }
    const int error = errno;  // 0 at the end of the folder
    dir.reset();
    errno = error;
    return error == 0;
}

bool entryNameBefore(const NativeChar* a, const NativeChar* b)
{
    return std::strcmp(a, b) < 0;
}

QByteArray entryName(const NativeChar* name)
{
    return QByteArray(name);
}

bool ranShort()
{
    return errno == EMFILE || errno == ENFILE || errno == ENOMEM;
}

BrevakControl::Error lastError(Doing doing)
{
    const int error = errno;
    if (ranShort())
        return BrevakControl::OutOfResources;
    if (error == ENOSPC || error == EDQUOT)
        return BrevakControl::DiskFull;
    switch (doing) {
    case Doing::OpeningFolder:
        if (error == ENOENT || error == ENOTDIR)
            return BrevakControl::FolderMissing;
        if (error == EACCES)
            return BrevakControl::FolderUnreadable;
        break;
    case Doing::MakingTarget:
    case Doing::PuttingInPlace:
        // The target's folder missing is as unwritable as a read-only one.
        if (error == EACCES || error == EPERM || error == EROFS || error == ENOENT || error == ENOTDIR)
            return BrevakControl::TargetUnwritable;
        break;
    case Doing::WritingTarget:
        break;
    }
    return BrevakControl::OtherError;
}

Handle openFile(const QString& path, Status* status)
{
    return openFileAt(AT_FDCWD, QFile::encodeName(path).constData(), true, status);
}

Handle openFileIn(Handle folder, const NativeChar* name, Status* status)
{
    return openFileAt(int(folder), name, false, status);
}

qint64 readAt(Handle file, qint64 offset, unsigned char* buffer, qint64 len)
{
    qint64 done = 0;
    while (done < len) {
        const ssize_t n = ::pread(int(file), buffer + done, size_t(len - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    // A file cut short while it is read may give zeros where its data was,
    // up to the end of the page: the cut sets the size first, then clears
    // the rest of the page. What lies past the size it has now is not the
    // file's.
    struct stat st;
    if (done > 0 && ::fstat(int(file), &st) == 0 && st.st_size < offset + done)
        done = std::max<qint64>(0, st.st_size - offset);
    return done;
}

namespace {

// Gives the unnamed file open at `fd` a name of its own beside `target`.
// `name` is set only once the file has it.
bool linkBeside(int fd, const std::string& target, std::string* name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = target + temporarySuffix().toStdString();
        if (::linkat(fd, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH) == 0
            || ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            *name = candidate;  // reserved: no allocation
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    return false;
}

}

Handle createBeside(const QString& target, NativeString* path)
{
    path->clear();
    // Mode 0666 less the umask, as any new file of the user's.
#ifdef O_TMPFILE
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    const int unnamed = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (unnamed >= 0)
        return unnamed;
    // Not every file system has unnamed files: then a named one.
#endif
    const std::string base = QFile::encodeName(target).toStdString();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = base + temporarySuffix().toStdString();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *path = name;
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    return noHandle;
}

bool writeAt(Handle file, quint64 offset, const char* data, qint64 len)
{
    qint64 done = 0;
    while (done < len) {
        const ssize_t n = ::pwrite(int(file), data + done, size_t(len - done), off_t(offset + quint64(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

Handle duplicate(Handle file)
{
    return ::fcntl(int(file), F_DUPFD_CLOEXEC, 0);
}

bool flushToDisk(Handle file)
{
    return ::fdatasync(int(file)) == 0;
}

bool replace(Handle file, const NativeString& path, const QString& target)
{
    std::string linked;  // the name an unnamed file gets
    bool replaced = false;
    try {
        const std::string to = QFile::encodeName(target).toStdString();
        linked.reserve(to.size() + temporarySuffix().size());
        replaced = (!path.empty() || linkBeside(int(file), to, &linked))
                   && ::rename((path.empty() ? linked : path).c_str(), to.c_str()) == 0;
    } catch (const std::bad_alloc&) {
        // No memory for the names: the file is not put in place.
        errno = ENOMEM;
    }
    const int error = errno;  // of the step that failed, for lastError()
    const std::string& name = path.empty() ? linked : path;
    if (!replaced && !name.empty())
        ::unlink(name.c_str());
    ::close(int(file));
    errno = error;
    return replaced;
}

void discard(Handle file, const NativeString& path)
{
    ::close(int(file));
    if (!path.empty())
        ::unlink(path.c_str());
}

QByteArray entryBytes(const QString& name)
{
    return QFile::encodeName(name);
}

bool localTime(qint64 seconds, std::tm* local)
{
    const time_t t = time_t(seconds);
    return localtime_r(&t, local) != nullptr;
}

int usableCores()
{
#ifdef __linux__
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0)
        return CPU_COUNT(&cores);
#endif
    return 0;
}

}
