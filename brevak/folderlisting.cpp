#include "folderlisting.h"

#include "packingcontrol.h"

#include <algorithm>

void FolderListing::add(const platform::NativeChar* name, std::size_t length, bool isFolder, qint64 size)
{
    items_.push_back({names_.size(), isFolder ? -1 : std::max<qint64>(size, 0)});
    names_.append(name, length);
    names_.push_back(platform::NativeChar());
}

void FolderListing::sort()
{
    const platform::NativeChar* names = names_.data();
    std::sort(items_.begin(), items_.end(), [names](const Item& a, const Item& b) {
        return platform::entryNameBefore(names + a.offset, names + b.offset);
    });
    names_.shrink_to_fit();
    items_.shrink_to_fit();
}

bool FolderListing::cancelled() const
{
    return control_ && control_->cancelled();
}
