#include "archive_body.h"

#include "archive_open.h"

std::unique_ptr<ArchiveBody> ArchiveBody::Open(const QString& path)
{
    std::unique_ptr<ArchiveBody> body(new ArchiveBody);
    if (!OpenArchiveForReading(&body->file_, path))
        return nullptr;
    // The size of the file just opened, asked of its open handle, not of
    // whatever the path names a moment later.
    body->size_ = body->file_.size();
    // Unbuffered: the network layer reads in pieces of its own, and the file
    // buffers already.
    body->QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return body;
}

bool ArchiveBody::isSequential() const
{
    return false;
}

qint64 ArchiveBody::size() const
{
    return size_;
}

bool ArchiveBody::seek(qint64 pos)
{
    if (pos > size_ || !QIODevice::seek(pos))
        return false;
    return file_.seek(pos);
}

qint64 ArchiveBody::readData(char* data, qint64 maxSize)
{
    const qint64 wanted = qMin(maxSize, size_ - file_.pos());
    if (wanted <= 0)
        return 0;
    const qint64 got = file_.read(data, wanted);
    if (got > 0)
        return got;
    setErrorString(got == 0 ? QStringLiteral("the archive is shorter than when the upload started")
                            : file_.errorString());
    return -1;
}

qint64 ArchiveBody::writeData(const char*, qint64)
{
    return -1;
}
