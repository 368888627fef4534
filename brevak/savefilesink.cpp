#include "savefilesink.h"

#include "packingcontrol.h"

#include <QFileInfo>

#include <cstring>

namespace {

constexpr quint64 flushStep = 2 << 20;
constexpr int bufferSize = 256 << 10;

}

SaveFileSink::SaveFileSink(const QString& target, PackingControl* control)
    : target_(target)
    , control_(control)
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
        return control_->fail(BrevakControl::TargetUnwritable, target_);
    file_ = platform::createBeside(target_, &path_);
    if (file_ == platform::noHandle)
        return control_->fail(platform::lastError(platform::Doing::MakingTarget), target_);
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
        failed_ = !writeAt(written_, data, len);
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
    failed_ = !writeBuffered() || !writeAt(offset, bytes.constData(), bytes.size());
    return !failed_;
}

bool SaveFileSink::writeAt(quint64 offset, const char* data, qint64 len)
{
    return platform::writeAt(file_, offset, data, len)
           || control_->fail(platform::lastError(platform::Doing::WritingTarget), target_);
}

bool SaveFileSink::writeBuffered()
{
    failed_ = failed_ || !writeAt(written_, buffer_.constData(), buffer_.size());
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
    const bool complete = !failed_ && !control_->stopped() && writeBuffered()
                          && (platform::flushToDisk(file_)
                              || control_->fail(platform::lastError(platform::Doing::WritingTarget), target_));
    // The flusher's own handle goes first: Windows renames no file that
    // another handle holds without sharing deletion.
    flusher_.wait();
    // The last moment a cancel keeps the archive from its place.
    if (!complete || control_->stopped()) {
        discard();
        return false;
    }
    const platform::Handle file = file_;
    file_ = platform::noHandle;
    return platform::replace(file, path_, target_)
           || control_->fail(platform::lastError(platform::Doing::PuttingInPlace), target_);
}

void SaveFileSink::discard()
{
    if (file_ != platform::noHandle)
        platform::discard(file_, path_);
    file_ = platform::noHandle;
}
