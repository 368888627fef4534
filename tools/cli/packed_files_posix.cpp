// POSIX: names are bytes, which need not be UTF-8 (Qt's own walk skips those
// that aren't), and each folder is opened relative to the one above it, so
// that paths longer than PATH_MAX are counted as they are packed.
#include "packed_files.h"

#include <QFile>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void CountBelow(int folder, PackedFiles* count)
{
    // The stream takes over a duplicate; `folder` stays open for the
    // subfolders.
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    while (const dirent* e = ::readdir(dir)) {
        struct stat st;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0
            || ::fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(st.st_mode)) {
            ++count->files;
            count->bytes += st.st_size;
        } else if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(folder, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                CountBelow(sub, count);
                ::close(sub);
            }
        }
    }
    ::closedir(dir);
}

}

PackedFiles CountPackedFiles(const QString& folder)
{
    PackedFiles count;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        CountBelow(fd, &count);
        ::close(fd);
    }
    return count;
}
