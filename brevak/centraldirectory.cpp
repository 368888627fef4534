#include "centraldirectory.h"

#include <algorithm>

namespace {

// A header is at most about 64 KiB (name and extra fields), so little of a
// block is left unused.
constexpr std::size_t blockSize = 1 << 20;

}

void CentralDirectory::add(const QByteArray& header)
{
    const std::size_t length = std::size_t(header.size());
    if (blocks_.empty() || blocks_.back().size() + length > blocks_.back().capacity()) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(blockSize, length));
    }
    blocks_.back().append(header.constData(), length);
    ++entries_;
    size_ += length;
}

bool CentralDirectory::writeTo(const std::function<bool(const char* data, qint64 len)>& write) const
{
    for (const std::string& block : blocks_) {
        if (!write(block.data(), qint64(block.size())))
            return false;
    }
    return true;
}
