#include "rawtree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RawTree {

bool writeFile(const QByteArray& root, const QList<QByteArray>& parts, const QByteArray& content,
               int mode)
{
    int folder = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; folder >= 0 && i + 1 < parts.size(); ++i) {
        ::mkdirat(folder, parts[i].constData(), 0755);  // may stand already
        const int next = ::openat(folder, parts[i].constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = next;
    }
    if (folder < 0 || parts.isEmpty())
        return false;
    const int fd = ::openat(folder, parts.last().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ::close(folder);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::fchmod(fd, mode_t(mode)) == 0 && ::close(fd) == 0 && written;
}

namespace {

void removeBelow(int folder)
{
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st;
        if (::fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            const int sub = ::openat(folder, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                removeBelow(sub);
                ::close(sub);
            }
            ::unlinkat(folder, e->d_name, AT_REMOVEDIR);
        } else {
            ::unlinkat(folder, e->d_name, 0);
        }
    }
    ::closedir(dir);
}

}

void remove(const QByteArray& path)
{
    const int folder = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        ::unlink(path.constData());
        return;
    }
    removeBelow(folder);
    ::close(folder);
    ::rmdir(path.constData());
}

}
