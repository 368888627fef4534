#include "savefilesink.h"

#include <QFileInfo>

namespace {

constexpr quint64 flushStep = 2 << 20;

}

SaveFileSink::SaveFileSink(const QString& target)
    : file_(target)
{
}

SaveFileSink::~SaveFileSink()
{
    flusher_.finish();  // what is still open here is thrown away: flush no more
    if (file_.isOpen())
        file_.cancelWriting();
}

bool SaveFileSink::open()
{
    if (QFileInfo(file_.fileName()).isDir() || !file_.open(QIODevice::WriteOnly))
        return false;
    flusher_.attach(file_.handle());
    return true;
}

bool SaveFileSink::append(const char* data, qint64 len)
{
    if (failed_ || file_.write(data, len) != len || file_.error() != QFileDevice::NoError) {
        failed_ = true;
        return false;
    }
    size_ += quint64(len);
    flushAlong();
    return true;
}

bool SaveFileSink::overwrite(quint64 offset, const QByteArray& bytes)
{
    failed_ = failed_ || !file_.seek(qint64(offset)) || file_.write(bytes) != bytes.size()
              || !file_.seek(qint64(size_)) || file_.error() != QFileDevice::NoError;
    return !failed_;
}

// The commit flushes the file to disk before putting it in place. Flushing
// each completed step on the side while the archive is still being made
// leaves that flush the last step only, not the whole archive.
void SaveFileSink::flushAlong()
{
    if (size_ - flushedUpTo_ < flushStep || !file_.flush())
        return;
    flusher_.request();
    flushedUpTo_ = size_;
}

bool SaveFileSink::commit()
{
    flusher_.finish();
    const bool committed = !failed_ && file_.commit();
    flusher_.wait();
    return committed;
}
