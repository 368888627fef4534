#include "folderwalk.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Child = FolderWalk::Child;

// The folder open at `fd`, in byte order of the names. The listing goes
// through a duplicate, which the directory stream takes over, so that `fd`
// stays open for opening what is listed.
bool readChildren(int fd, std::vector<Child>* children)
{
    const int listing = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (listing < 0)
        return false;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st;
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // gone since it was listed
        if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))
            children->push_back({name, S_ISDIR(st.st_mode), st.st_mtime, st.st_mode});
    }
    ::closedir(dir);
    std::sort(children->begin(), children->end(),
              [](const Child& a, const Child& b) { return a.name < b.name; });
    return true;
}

// Below the top a folder may not be a link: it may have replaced the folder
// since it was listed.
int openFolder(int parent, const char* name, bool followLink)
{
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
}

}

FolderWalk::~FolderWalk()
{
    if (top_ >= 0)
        ::close(top_);
}

bool FolderWalk::open(const QByteArray& folder)
{
    top_ = openFolder(AT_FDCWD, folder.constData(), true);
    return top_ >= 0 && readChildren(top_, &children_);
}

bool FolderWalk::visit(const Visitor& visitor)
{
    std::size_t met = 0;
    return visitBelow(top_, children_, QByteArray(), visitor, &met);
}

bool FolderWalk::visitBelow(int fd, const std::vector<Child>& children, const QByteArray& prefix,
                            const Visitor& visitor, std::size_t* met)
{
    for (const Child& c : children) {
        const QByteArray path = prefix + c.name;
        std::size_t below = 0;
        if (c.isFolder) {
            const int sub = openFolder(fd, c.name.constData(), false);
            std::vector<Child> grandchildren;
            const bool readable = sub >= 0 && readChildren(sub, &grandchildren);
            const bool goOn = !readable || visitBelow(sub, grandchildren, path + '/', visitor, &below);
            if (sub >= 0)
                ::close(sub);
            if (!goOn)
                return false;
            if (!readable) {
                complete_ = false;
                continue;
            }
            *met += below;
        }
        if (below > 0)
            continue;
        ++*met;
        if (!visitor({path, c.isFolder, c.modified, c.mode, fd, c.name.constData()}))
            return false;
    }
    return true;
}
