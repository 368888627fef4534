#include "inputfile.h"

InputFile::~InputFile()
{
    platform::close(file_);
}

bool InputFile::open(const QString& path)
{
    file_ = platform::openFile(path, &status_);
    return opened();
}

bool InputFile::openIn(platform::Handle folder, const platform::NativeChar* name)
{
    file_ = platform::openFileIn(folder, name, &status_);
    return opened();
}

bool InputFile::opened()
{
    left_ = status_.size;
    return file_ != platform::noHandle;
}

QByteArray InputFile::head(int len) const
{
    QByteArray bytes(len, Qt::Uninitialized);
    const qint64 n = platform::readAt(file_, 0, reinterpret_cast<unsigned char*>(bytes.data()), len);
    bytes.resize(n > 0 ? int(n) : 0);
    return bytes;
}

qint64 InputFile::read(unsigned char* buf, qint64 len)
{
    if (len > left_)
        len = left_;
    const qint64 got = platform::readAt(file_, offset_, buf, len);
    if (got < 0)
        return -1;
    if (got < len)
        left_ = got;  // shrunk: what was read is all there is
    left_ -= got;
    offset_ += got;
    return got;
}
