#include "logupload_imp.h"

#include "log_packing.h"

bool LogUploadImp::ZipLogs()
{
    // Made first: once memory has run out, there may be none left for it.
    const QString failed = QString::fromUtf8("文件压缩失败");
    const bool packed = PackDataDirectory(archiveName, nullptr).outcome == LogPacking::Packed;
    // Signalled once the lock is released, so that a receiver may call
    // again at once.
    if (!packed)
        emit logMessage(failed);
    return packed;
}
