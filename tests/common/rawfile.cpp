#include "rawfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// The folders on the way to the file, open: root first.
std::vector<int> openFolders(const QByteArray& root, const QList<QByteArray>& parts, bool make)
{
    std::vector<int> folders{::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    for (int i = 0; folders.back() >= 0 && i + 1 < parts.size(); ++i) {
        if (make)
            ::mkdirat(folders.back(), parts[i].constData(), 0755);  // may stand already
        folders.push_back(::openat(folders.back(), parts[i].constData(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return folders;
}

void closeAll(const std::vector<int>& folders)
{
    for (int fd : folders) {
        if (fd >= 0)
            ::close(fd);
    }
}

}

RawFile::RawFile(const QByteArray& root, const QList<QByteArray>& parts, const QByteArray& content)
    : root_(root)
    , parts_(parts)
{
    const std::vector<int> folders = openFolders(root, parts, true);
    const int fd = parts.isEmpty() || folders.back() < 0
        ? -1
        : ::openat(folders.back(), parts.last().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    closeAll(folders);
    if (fd < 0)
        return;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    valid_ = ::close(fd) == 0 && written;
}

RawFile::~RawFile()
{
    const std::vector<int> folders = openFolders(root_, parts_, false);
    if (folders.size() == size_t(parts_.size()) && folders.back() >= 0)
        ::unlinkat(folders.back(), parts_.last().constData(), 0);
    // Then each folder from the deepest up, while it is empty.
    for (size_t i = folders.size() - 1; i > 0; --i) {
        if (folders[i - 1] < 0 || ::unlinkat(folders[i - 1], parts_[int(i) - 1].constData(), AT_REMOVEDIR) != 0)
            break;
    }
    closeAll(folders);
}
