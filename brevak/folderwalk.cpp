#include "folderwalk.h"

#include <algorithm>

namespace {

using platform::Child;

// The folder open at `folder`, in byte order of the entry names.
bool readChildren(platform::Handle folder, std::vector<Child>* children)
{
    if (!platform::listFolder(folder, children))
        return false;
    std::sort(children->begin(), children->end(),
              [](const Child& a, const Child& b) { return a.entryName < b.entryName; });
    return true;
}

}

FolderWalk::~FolderWalk()
{
    platform::close(top_);
}

bool FolderWalk::open(const QString& folder)
{
    top_ = platform::openFolder(folder);
    return top_ != platform::noHandle && readChildren(top_, &children_);
}

bool FolderWalk::visit(const Visitor& visitor)
{
    std::size_t met = 0;
    return visitBelow(top_, children_, QByteArray(), visitor, &met);
}

bool FolderWalk::visitBelow(platform::Handle folder, const std::vector<Child>& children,
                            const QByteArray& prefix, const Visitor& visitor, std::size_t* met)
{
    for (const Child& c : children) {
        const QByteArray path = prefix + c.entryName;
        std::size_t below = 0;
        if (c.status.isFolder) {
            const platform::Handle sub = platform::openFolderIn(folder, c.name);
            std::vector<Child> grandchildren;
            const bool readable = sub != platform::noHandle && readChildren(sub, &grandchildren);
            const bool goOn = !readable || visitBelow(sub, grandchildren, path + '/', visitor, &below);
            platform::close(sub);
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
        if (!visitor({path, c.status.isFolder, c.status.modified, c.status.mode, folder, &c.name}))
            return false;
    }
    return true;
}
