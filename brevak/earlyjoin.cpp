#include "earlyjoin.h"

#include "entrynames.h"
#include "platform.h"

#include <algorithm>
#include <new>

namespace {

// Copied at a time, while the packing waits for a piece: about what the
// system copies in a millisecond.
constexpr qint64 copyStep = 4 << 20;

}

EarlyJoin::EarlyJoin(const QString& target, const QString& baseDir)
    : out_(target, true)
    , target_(target)
    , baseDir_(baseDir)
{
}

bool EarlyJoin::open()
{
    return out_.open();
}

void EarlyJoin::add(const QString& path, const WrittenArchive& written) noexcept
{
    if (broken_)
        return;
    try {
        Part part;
        part.path = path;
        part.written = written;
        part.in = std::make_unique<InputFile>();
        if (!part.in->open(path) || !(platform::identify(part.in->handle()) == written.identity)) {
            broken_ = true;
            return;
        }
        part.header = makeEntryHeader(entryNameBelow(path, baseDir_).toUtf8(), false, part.in->modified(),
                                      part.in->mode(), part.in->size());
        parts_.push_back(std::move(part));
    } catch (const std::bad_alloc&) {
        broken_ = true;
    }
}

bool EarlyJoin::copySome() noexcept
{
    if (broken_ || copying_ == parts_.size())
        return false;
    try {
        Part& part = parts_[copying_];
        const qint64 size = part.in->size();
        if (part.copied == 0 && !out_.beginEntry(part.header, ZipMethod::Stored))
            broken_ = true;
        const qint64 len = std::min(copyStep, size - part.copied);
        if (!broken_ && len > 0 && !out_.copy(part.in->handle(), part.copied, len))
            broken_ = true;
        part.copied += len;
        if (!broken_ && part.copied == size) {
            broken_ = !out_.endEntry(quint64(size), part.written.crc);
            ++copying_;
        }
    } catch (const std::bad_alloc&) {
        broken_ = true;
    }
    return !broken_ && copying_ < parts_.size();
}

bool EarlyJoin::isAskedFor(const QStringList& files, const QStringList& entryNames, const QString& zipFile,
                           const QString& baseDir) const
{
    if (broken_ || !entryNames.isEmpty() || zipFile != target_ || baseDir != baseDir_
        || std::size_t(files.size()) != parts_.size())
        return false;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        InputFile in;
        if (files[int(i)] != parts_[i].path || !in.open(files[int(i)])
            || !(platform::identify(in.handle()) == parts_[i].written.identity))
            return false;
    }
    return true;
}

bool EarlyJoin::finish(const QByteArray& comment)
{
    while (copySome()) {
    }
    if (broken_)
        return false;
    // Written to by another program while it was copied: what was copied
    // may not be what the CRC is of.
    for (const Part& part : parts_) {
        if (!(platform::identify(part.in->handle()) == part.written.identity))
            return false;
    }
    return out_.commit(comment);
}
