#include "zipoutput.h"

#include "deflatejob.h"
#include "entryheader.h"
#include "savefileio.h"

#include <QFileInfo>

namespace {

constexpr uLong madeByUnix = 3 << 8 | 30;  // Unix, zip 3.0: keeps the mode bits
constexpr uLong utf8NameFlag = 1 << 11;
constexpr uLong msdosFolderAttribute = 0x10;
constexpr int maxNameLength = 0xFFFF;  // a 16-bit field in the headers

}

ZipOutput::ZipOutput(const QString& target)
    : file_(target)
{
}

ZipOutput::~ZipOutput()
{
    sink_.flusher.finish();  // whatever is still open here is thrown away: flush no more
    if (zip_)
        zipClose(zip_, nullptr);
    if (file_.isOpen())
        file_.cancelWriting();
}

bool ZipOutput::open()
{
    if (QFileInfo(file_.fileName()).isDir() || !file_.open(QIODevice::WriteOnly))
        return false;
    sink_.flusher.attach(file_.handle());
    zlib_filefunc64_def io = saveFileFunctions(&sink_);
    zip_ = zipOpen2_64(nullptr, APPEND_STATUS_CREATE, nullptr, &io);
    return zip_ != nullptr;
}

bool ZipOutput::check(int minizipResult)
{
    if (minizipResult != ZIP_OK || file_.error() != QFileDevice::NoError)
        failed_ = true;
    return !failed_;
}

bool ZipOutput::begin(const EntryHeader& header, int method, bool raw)
{
    if (header.name.size() > maxNameLength)
        failed_ = true;
    if (failed_)
        return false;
    zip_fileinfo info = {};
    info.dosDate = header.dosTime;
    info.external_fa = header.unixMode << 16 | (header.isFolder ? msdosFolderAttribute : 0);
    return check(zipOpenNewFileInZip4_64(
        zip_, header.name.constData(), &info, header.extraLocal.constData(),
        uInt(header.extraLocal.size()), header.extraCentral.constData(),
        // The level only sets the header's compression-option bits here.
        uInt(header.extraCentral.size()), nullptr, method, deflateLevel, raw ? 1 : 0, -MAX_WBITS,
        DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, madeByUnix,
        header.utf8 ? utf8NameFlag : 0, header.zip64 ? 1 : 0));
}

bool ZipOutput::addFolder(const EntryHeader& header)
{
    return begin(header, 0, false) && endStored();
}

bool ZipOutput::beginDeflated(const EntryHeader& header)
{
    return begin(header, Z_DEFLATED, true);
}

bool ZipOutput::endDeflated(quint64 size, unsigned long crc)
{
    return check(zipCloseFileInZipRaw64(zip_, size, crc));
}

bool ZipOutput::beginStored(const EntryHeader& header)
{
    return begin(header, 0, false);
}

bool ZipOutput::endStored()
{
    return check(zipCloseFileInZip(zip_));
}

bool ZipOutput::write(const unsigned char* data, qint64 len)
{
    // minizip takes at most an unsigned int at a time.
    while (len > 0 && !failed_) {
        const unsigned int n = unsigned(qMin<qint64>(len, 1 << 30));
        check(zipWriteInFileInZip(zip_, data, n));
        data += n;
        len -= n;
    }
    return !failed_;
}

bool ZipOutput::commit(const QByteArray& comment)
{
    const int closed = zipClose(zip_, comment.isEmpty() ? nullptr : comment.constData());
    zip_ = nullptr;
    sink_.flusher.finish();
    const bool committed = check(closed) && file_.commit();
    sink_.flusher.wait();
    return committed;
}
