#ifndef BREVAK_FOLDERWALK_H
#define BREVAK_FOLDERWALK_H

#include "platform.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

// One thing below a folder that goes into its archive, as the walk meets it.
struct FolderItem
{
    QByteArray relativePath;  // "/"-separated entry names (platform::Child), no trailing "/"
    bool isFolder;            // only folders that hold nothing packable are met
    qint64 modified;
    quint32 mode;
    // The folder it lies in, open while it is visited, and its name there:
    // open it through these, whatever the length of its path.
    platform::Handle folder;
    const platform::NativeString* name;
};

// Meets every regular file below a folder (hidden ones included) and every
// subfolder that holds none, in a fixed order: names in byte order, a
// folder's contents in its place. Links are skipped and never followed
// (symbolic links; on Windows every reparse point, junctions included), and
// so are sockets, FIFOs and devices. Each subfolder is opened relative to
// the open folder above it, so no path is ever built: paths of any length
// are walked.
class FolderWalk
{
public:
    // The visitor returns false to stop the walk.
    using Visitor = std::function<bool(const FolderItem&)>;

    FolderWalk() = default;
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // False when `folder` is not a readable folder; it may be a link.
    bool open(const QString& folder);
    // False when the visitor stopped it.
    bool visit(const Visitor& visitor);
    // Whether every subfolder could be read (those that could not are left out).
    bool complete() const { return complete_; }

private:
    bool visitBelow(platform::Handle folder, const std::vector<platform::Child>& children,
                    const QByteArray& prefix, const Visitor& visitor, std::size_t* met);

    platform::Handle top_ = platform::noHandle;
    std::vector<platform::Child> children_;
    bool complete_ = true;
};

#endif
