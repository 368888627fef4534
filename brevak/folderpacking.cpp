#include "folderpacking.h"

#include "entryheader.h"
#include "entrynames.h"
#include "inputfile.h"
#include "packingcontrol.h"
#include "platform.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The name a folder's entries start with by default: its own.
QByteArray folderName(const QString& folder)
{
    return platform::entryBytes(QFileInfo(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())).fileName());
}

}

FolderPacking::FolderPacking(ArchiveSink* sink, DeflatePipeline* pipeline, PackingControl* control)
    : control_(control)
    , walk_(control)
    , out_(sink)
    , packer_(&out_, pipeline, control)
{
}

bool FolderPacking::start(const QString& folder, const QString& rootName, const QString& comment,
                          const QString& reserved)
{
    startError_ = BrevakControl::OtherError;
    if (folder.isEmpty() || !reserved.isEmpty() || comment.toUtf8().size() > maxCommentLength
        || (!rootName.isEmpty() && !isSafeEntryName(rootName)))
        return false;
    folder_ = folder;
    const QByteArray root = rootName.isEmpty() ? folderName(folder) : rootName.toUtf8();
    prefix_ = root.isEmpty() ? QByteArray() : root + '/';
    comment_ = comment.toUtf8();
    // No room left for any name: no archive.
    if (prefix_.size() >= maxEntryNameLength)
        return false;
    started_ = walk_.open(folder);
    startError_ = started_ ? BrevakControl::NoError : platform::lastError(platform::Doing::OpeningFolder);
    return started_;
}

bool FolderPacking::walk()
{
    return visit([this](const FolderItem& item) {
        const QByteArray name = prefix_ + item.relativePath;
        if (item.isFolder) {
            packer_.addFolder(makeEntryHeader(name, true, item.modified, item.mode, 0));
            return !packer_.writeFailed();
        }
        InputFile in;
        if (!in.openIn(item.folder, item.name)) {
            // Not for the file itself: the archive would lack what is there.
            if (platform::ranShort())
                return control_->fail(BrevakControl::OutOfResources, folder_);
            complete_ = false;  // left out
        } else if (!packer_.addFile(&in, makeEntryHeader(name, false, in.modified(), in.mode(), in.size()))) {
            complete_ = false;  // only the part read before the error
        }
        return !packer_.writeFailed();
    });
}

bool FolderPacking::measure(qint64* bytes)
{
    return visit([bytes](const FolderItem& item) {
        *bytes += item.size;
        return true;
    });
}

bool FolderPacking::visit(const FolderWalk::Visitor& visitor)
{
    walked_ = walk_.visit(maxEntryNameLength - prefix_.size(), visitor);
    if (!walked_ && walk_.ranShort())
        control_->fail(BrevakControl::OutOfResources, folder_);
    return walked_;
}

void FolderPacking::whenWritten(std::function<void(bool)> then)
{
    packer_.whenWritten([this, then] { then(finishArchive()); });
}

bool FolderPacking::finish()
{
    const bool written = packer_.finish();
    if (!finishTried_ && written)
        finishArchive();
    return finished_ && !packer_.writeFailed();
}

bool FolderPacking::finishArchive()
{
    finishTried_ = true;
    finished_ = started_ && walked_ && !packer_.writeFailed() && out_.finish(comment_);
    return finished_;
}
