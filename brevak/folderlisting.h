#ifndef BREVAK_FOLDERLISTING_H
#define BREVAK_FOLDERLISTING_H

#include "platform.h"

#include <cstddef>
#include <vector>

class PackingControl;

// The regular files and folders in one folder, as platform::listFolder()
// finds them. A folder may hold hundreds of thousands, so their names are
// kept one after the other in one buffer, each ended by a zero, with no
// more held for each than where its name starts and its size as listed,
// which also tells a folder.
class FolderListing
{
public:
    // A listing that the call's cancel stops, if `control` is given.
    explicit FolderListing(const PackingControl* control = nullptr)
        : control_(control)
    {
    }

    // `size`: a file's, as the listing gives it; not a folder's.
    void add(const platform::NativeChar* name, std::size_t length, bool isFolder, qint64 size);
    // Puts them in the byte order of their entry names, and gives back the
    // room the growing lists kept in reserve.
    void sort();

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    // Whether the call was cancelled: listing a folder of hundreds of
    // thousands takes a while, and may stop half way (platform.h).
    bool cancelled() const;

    // Zero-terminated, as the platform opens it.
    const platform::NativeChar* name(std::size_t i) const { return names_.data() + items_[i].offset; }
    bool isFolder(std::size_t i) const { return items_[i].size < 0; }
    // A file's, as it was when the folder was listed.
    qint64 size(std::size_t i) const { return items_[i].size; }

private:
    struct Item
    {
        std::size_t offset;
        qint64 size;  // -1 for a folder
    };
    const PackingControl* control_;
    platform::NativeString names_;
    std::vector<Item> items_;
};

#endif
