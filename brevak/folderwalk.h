#ifndef BREVAK_FOLDERWALK_H
#define BREVAK_FOLDERWALK_H

#include <QByteArray>

#include <sys/types.h>
#include <time.h>
#include <vector>

// One thing below a folder that goes into its archive.
struct FolderItem
{
    QByteArray relativePath;  // "/"-separated raw file-name bytes, no trailing "/"
    bool isFolder;            // only folders that hold nothing packable are listed
    time_t modified;
    mode_t mode;
};

struct FolderListing
{
    std::vector<FolderItem> items;
    bool complete = true;  // false when a subfolder could not be read (it is left out)
};

// Lists every regular file below `folder` (hidden ones included) and every
// subfolder that holds none, in a fixed order: names in byte order, a
// folder's contents in its place. Symbolic links are skipped and never
// followed, and so are sockets, FIFOs and devices. Returns false when
// `folder` itself is not a readable folder.
bool walkFolder(const QByteArray& folder, FolderListing* listing);

#endif
