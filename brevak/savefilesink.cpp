#include "savefilesink.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr quint64 flushStep = 2 << 20;
constexpr int bufferSize = 256 << 10;
// What the system does not copy by itself goes through blocks of this size.
constexpr qint64 copyBlockSize = 1 << 20;

}

SaveFileSink::SaveFileSink(const QString& target, bool durable)
    : target_(target)
    , durable_(durable)
{
}

SaveFileSink::~SaveFileSink()
{
    // What is still open here is thrown away: no flush starts any more, and
    // the one under way ends before the file is removed (Windows removes no
    // file that a handle holds).
    flusher_.wait();
    discard();
}

bool SaveFileSink::open()
{
    if (QFileInfo(target_).isDir())
        return false;
    file_ = platform::createBeside(target_, &path_);
    if (file_ == platform::noHandle)
        return false;
    flusher_.attach(file_);
    buffer_.reserve(bufferSize);
    return true;
}

bool SaveFileSink::append(const char* data, qint64 len)
{
    if (failed_)
        return false;
    if (buffer_.size() + len > bufferSize && !writeBuffered())
        return false;
    if (len >= bufferSize) {
        failed_ = !platform::writeAt(file_, written_, data, len);
        written_ += quint64(len);
    } else {
        buffer_.append(data, int(len));
    }
    size_ += quint64(len);
    flushAlong();
    return !failed_;
}

bool SaveFileSink::appendCopy(platform::Handle from, qint64 offset, qint64 len)
{
    if (failed_ || !writeBuffered())
        return false;
    qint64 done = platform::copyRange(from, offset, file_, written_, len);
    if (done >= 0 && done < len) {
        std::vector<unsigned char> block(std::size_t(std::min(len - done, copyBlockSize)));
        while (done < len) {
            const qint64 got = platform::readAt(from, offset + done, block.data(),
                                                std::min(len - done, qint64(block.size())));
            if (got <= 0 || !platform::writeAt(file_, written_ + quint64(done),
                                               reinterpret_cast<const char*>(block.data()), got)) {
                done = -1;
                break;
            }
            done += got;
        }
    }
    failed_ = done != len;
    written_ += quint64(len);
    size_ += quint64(len);
    flushAlong();
    return !failed_;
}

bool SaveFileSink::overwrite(quint64 offset, const QByteArray& bytes)
{
    if (failed_)
        return false;
    if (offset >= written_) {  // all of it still in the buffer
        std::memcpy(buffer_.data() + (offset - written_), bytes.constData(), std::size_t(bytes.size()));
        return true;
    }
    failed_ = !writeBuffered() || !platform::writeAt(file_, offset, bytes.constData(), bytes.size());
    return !failed_;
}

bool SaveFileSink::writeBuffered()
{
    failed_ = failed_ || !platform::writeAt(file_, written_, buffer_.constData(), buffer_.size());
    written_ += quint64(buffer_.size());
    buffer_.clear();
    return !failed_;
}

// The commit flushes a durable file to disk before putting it in place.
// Flushing each completed step on the side while the archive is still being
// made leaves that flush the last step only, not the whole archive.
void SaveFileSink::flushAlong()
{
    if (!durable_ || failed_ || size_ - flushedUpTo_ < flushStep || !writeBuffered())
        return;
    flusher_.request();
    flushedUpTo_ = size_;
}

bool SaveFileSink::commit(platform::FileIdentity* identity)
{
    flusher_.finish();
    const bool complete = !failed_ && writeBuffered() && (!durable_ || platform::flushToDisk(file_));
    // The flusher's own handle goes first: Windows renames no file that
    // another handle holds without sharing deletion.
    flusher_.wait();
    if (!complete) {
        discard();
        return false;
    }
    const platform::Handle file = file_;
    file_ = platform::noHandle;
    return platform::replace(file, path_, target_, identity);
}

void SaveFileSink::discard()
{
    if (file_ != platform::noHandle)
        platform::discard(file_, path_);
    file_ = platform::noHandle;
}
