#ifndef BREVAK_FOLDERWALK_H
#define BREVAK_FOLDERWALK_H

#include "folderlisting.h"
#include "platform.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

class PackingControl;

// One thing below a folder that goes into its archive, as the walk meets it.
struct FolderItem
{
    const QByteArray& relativePath;  // "/"-separated entry names (platform::entryName), no trailing "/"
    bool isFolder;                   // only folders that hold nothing are met
    // A folder's own; a file's are taken when it is opened.
    qint64 modified;
    quint32 mode;
    qint64 size;                     // a file's, as its folder was listed

    // A file's folder, open while it is visited, and its name there: open
    // it through these, whatever the length of its path.
    platform::Handle folder;
    const platform::NativeChar* name;
};

// Meets every regular file below a folder (hidden ones included) and every
// subfolder that holds nothing, in a fixed order: names in byte order, a
// folder's contents in its place. Links are skipped and never followed
// (symbolic links; on Windows every reparse point, junctions included), and
// so are sockets, FIFOs and devices. Each subfolder is opened relative to
// the open folder above it, so no path is ever built: paths of any length
// are walked.
//
// Depth costs neither descriptors nor more than each level's own listing:
// a few folders of the path walked down are held open at a time, spread
// along it, and one that was closed is opened again from the nearest open
// one above it when it is needed again (every step again refusing links).
// The path itself is kept once.
class FolderWalk
{
public:
    // The visitor returns false to stop the walk.
    using Visitor = std::function<bool(const FolderItem&)>;

    // Its walks stop when the call is cancelled.
    explicit FolderWalk(PackingControl* control)
        : control_(control)
    {
    }
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // False when `folder` is not a readable folder; it may be a link.
    bool open(const QString& folder);
    // Meets what lies below the folder as far as `longestPath` allows, the
    // longest relative path an item may have (a folder's with a trailing
    // "/" counted): what lies deeper is left out. False when the visitor
    // stopped it, when memory or descriptors ran short (ranShort()), or
    // when the call was cancelled (asked before each item).
    bool visit(int longestPath, const Visitor& visitor);
    // Whether everything below was met: nothing was left out for being too
    // deep, unreadable, or gone while the walk was under way.
    bool complete() const { return complete_; }
    // Whether the walk stopped for want of memory or descriptors.
    bool ranShort() const { return ranShort_; }

private:
    // A folder on the path walked down, the top first; each but the top is
    // the item being visited in the one above.
    struct Level
    {
        explicit Level(const PackingControl* control)
            : listing(control)
        {
        }
        FolderListing listing;
        std::size_t next = 0;        // the next item of the listing to meet
        int pathLength = 0;          // of the path to this folder's items
        platform::Handle handle = platform::noHandle;  // noHandle while closed
    };

    bool enter(platform::Handle parent, const Visitor& visitor);
    void leave();
    // Notes what could not be opened as left out; false, to stop the walk,
    // when that was for want of memory or descriptors.
    bool leaveOut(bool shortage);
    platform::Handle handleOf(std::size_t depth);
    void opened(std::size_t depth, platform::Handle handle);
    void keepFewOpen();

    PackingControl* control_;
    std::vector<Level> levels_;
    std::vector<std::size_t> open_;  // the depths of the levels held open, in order
    QByteArray path_;                // of the item being met
    bool complete_ = true;
    bool ranShort_ = false;
};

#endif
