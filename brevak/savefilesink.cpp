#include "savefilesink.h"

#include <QFileInfo>

#include <cstring>

namespace {

constexpr quint64 flushStep = 2 << 20;
constexpr int bufferSize = 256 << 10;

}

SaveFileSink::SaveFileSink(const QString& target)
    : target_(target)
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

// The commit flushes the file to disk before putting it in place.
// Flushing each completed step on the side while the archive is still being
// made leaves that flush the last step only, not the whole archive.
void SaveFileSink::flushAlong()
{
    if (failed_ || size_ - flushedUpTo_ < flushStep || !writeBuffered())
        return;
    flusher_.request();
    flushedUpTo_ = size_;
}

bool SaveFileSink::commit()
{
    flusher_.finish();
    const bool complete = !failed_ && writeBuffered() && platform::flushToDisk(file_);
    // The flusher's own handle goes first: Windows renames no file that
    // another handle holds without sharing deletion.
    flusher_.wait();
    if (!complete) {
        discard();
        return false;
    }
    const platform::Handle file = file_;
    file_ = platform::noHandle;
    return platform::replace(file, path_, target_);
}

void SaveFileSink::discard()
{
    if (file_ != platform::noHandle)
        platform::discard(file_, path_);
    file_ = platform::noHandle;
}
