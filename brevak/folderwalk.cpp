#include "folderwalk.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Child
{
    QByteArray name;
    bool isFolder;
    time_t modified;
    mode_t mode;
};

// The folder at `path` itself may be a link only at the top of the walk.
bool listChildren(const QByteArray& path, bool followLink, std::vector<Child>* children)
{
    const int fd = ::open(path.constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // gone since it was listed
        if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))
            children->push_back({name, S_ISDIR(st.st_mode), st.st_mtime, st.st_mode});
    }
    ::closedir(dir);
    std::sort(children->begin(), children->end(),
              [](const Child& a, const Child& b) { return a.name < b.name; });
    return true;
}

bool walkBelow(const QByteArray& path, const QByteArray& prefix, bool followLink,
               FolderListing* listing)
{
    std::vector<Child> children;
    if (!listChildren(path, followLink, &children))
        return false;
    for (const Child& c : children) {
        const QByteArray rel = prefix + c.name;
        if (!c.isFolder) {
            listing->items.push_back({rel, false, c.modified, c.mode});
            continue;
        }
        const size_t before = listing->items.size();
        if (!walkBelow(path + '/' + c.name, rel + '/', false, listing))
            listing->complete = false;
        else if (listing->items.size() == before)
            listing->items.push_back({rel, true, c.modified, c.mode});
    }
    return true;
}

}

bool walkFolder(const QByteArray& folder, FolderListing* listing)
{
    return walkBelow(folder, QByteArray(), true, listing);
}
