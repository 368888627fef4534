#include "folderwalk.h"

#include "packingcontrol.h"

namespace {

// The folders held open at a time: enough that most trees never open one
// twice, few beside what the host itself may hold open.
constexpr std::size_t maxOpenFolders = 32;

}

FolderWalk::~FolderWalk()
{
    for (const std::size_t depth : open_)
        platform::close(levels_[depth].handle);
}

bool FolderWalk::open(const QString& folder)
{
    open_.reserve(maxOpenFolders + 1);  // so that noting a handle never throws
    levels_.emplace_back(control_);
    const platform::Handle top = platform::openFolder(folder);
    if (top == platform::noHandle)
        return false;
    opened(0, top);
    if (!platform::listFolder(top, &levels_[0].listing))
        return false;
    levels_[0].listing.sort();
    return true;
}

bool FolderWalk::visit(int longestPath, const Visitor& visitor)
{
    while (!levels_.empty()) {
        if (control_->stopped())
            return false;
        const std::size_t depth = levels_.size() - 1;
        Level& level = levels_.back();
        if (level.next == level.listing.size()) {
            leave();
            continue;
        }
        const std::size_t i = level.next++;
        const bool isFolder = level.listing.isFolder(i);
        path_.truncate(level.pathLength);
        path_ += platform::entryName(level.listing.name(i));
        if (path_.size() + (isFolder ? 1 : 0) > longestPath) {
            complete_ = false;  // and so is all below it
            continue;
        }
        const platform::Handle here = handleOf(depth);
        if (here == platform::noHandle) {
            if (ranShort_)
                return false;
            continue;
        }
        if (isFolder ? !enter(here, visitor)
                     : !visitor({path_, false, 0, 0, level.listing.size(i), here, level.listing.name(i)}))
            return false;
    }
    return true;
}

// Into the folder being met, named in the level above.
bool FolderWalk::enter(platform::Handle parent, const Visitor& visitor)
{
    levels_.emplace_back(control_);  // first, while nothing is open for it that could be lost
    const std::size_t depth = levels_.size() - 1;
    const Level& above = levels_[depth - 1];
    platform::Status status;
    const platform::Handle handle = platform::openFolderIn(parent, above.listing.name(above.next - 1), &status);
    if (handle == platform::noHandle) {
        const bool shortage = platform::ranShort();
        levels_.pop_back();
        return leaveOut(shortage);
    }
    opened(depth, handle);
    Level& level = levels_.back();
    if (!platform::listFolder(handle, &level.listing)) {
        const bool shortage = platform::ranShort();
        leave();
        return leaveOut(shortage);
    }
    if (level.listing.empty()) {
        leave();
        return visitor({path_, true, status.modified, status.mode, 0, platform::noHandle, nullptr});
    }
    level.listing.sort();
    level.pathLength = path_.size() + 1;
    path_ += '/';
    keepFewOpen();
    return true;
}

void FolderWalk::leave()
{
    Level& level = levels_.back();
    if (level.handle != platform::noHandle) {  // then the deepest one open
        platform::close(level.handle);
        open_.pop_back();
    }
    levels_.pop_back();
}

bool FolderWalk::leaveOut(bool shortage)
{
    complete_ = false;
    ranShort_ = shortage;
    return !shortage;
}

// The level's folder, opened again if it was closed: each folder between it
// and the nearest one still open, in turn, relative to the one above.
platform::Handle FolderWalk::handleOf(std::size_t depth)
{
    for (std::size_t d = open_.back() + 1; d <= depth; ++d) {
        const Level& above = levels_[d - 1];
        platform::Status status;
        const platform::Handle handle =
            platform::openFolderIn(above.handle, above.listing.name(above.next - 1), &status);
        if (handle == platform::noHandle) {
            // Gone, or a link now, since it was walked into: what is left of
            // it is left out.
            if (leaveOut(platform::ranShort())) {
                for (std::size_t x = d; x <= depth; ++x)
                    levels_[x].next = levels_[x].listing.size();
            }
            return platform::noHandle;
        }
        opened(d, handle);
        keepFewOpen();
    }
    return levels_[depth].handle;
}

void FolderWalk::opened(std::size_t depth, platform::Handle handle)
{
    levels_[depth].handle = handle;
    open_.push_back(depth);
}

// Closes folders while more than the few are open: never the top or the
// deepest, and of the others the one whose neighbours are closest, so that
// those left open stay spread along the path and none is far to reopen.
void FolderWalk::keepFewOpen()
{
    while (open_.size() > maxOpenFolders) {
        std::size_t closing = 1;
        for (std::size_t p = 2; p + 1 < open_.size(); ++p) {
            if (open_[p + 1] - open_[p - 1] < open_[closing + 1] - open_[closing - 1])
                closing = p;
        }
        Level& level = levels_[open_[closing]];
        platform::close(level.handle);
        level.handle = platform::noHandle;
        open_.erase(open_.begin() + std::ptrdiff_t(closing));
    }
}
