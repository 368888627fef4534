#include "brevak.h"

#include "entryheader.h"
#include "entrynames.h"
#include "entrypacker.h"
#include "folderwalk.h"
#include "inputfile.h"
#include "platform.h"
#include "workercount.h"
#include "zipoutput.h"
#include "ziprecords.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <new>
#include <system_error>

namespace {

constexpr int maxCommentLength = 0xFFFF;

bool commentFits(const QString& comment)
{
    return comment.toUtf8().size() <= maxCommentLength;
}

// The name a folder's entries start with by default: its own.
QByteArray folderName(const QString& folder)
{
    return platform::entryBytes(QFileInfo(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())).fileName());
}

// A call that runs out of memory, or finds no thread where it needs one,
// fails as any other failure does: what it has open is released on the way
// out, and its temporary file goes with it.
template <typename Work>
bool failingCleanly(Work work)
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
    }
    return false;
}

bool packFolder(const QString& folder, const QString& zipFile, const QString& rootName,
                const QString& comment, const QString& reserved)
{
    if (folder.isEmpty() || !reserved.isEmpty() || !commentFits(comment)
        || (!rootName.isEmpty() && !isSafeEntryName(rootName)))
        return false;
    const QByteArray root = rootName.isEmpty() ? folderName(folder) : rootName.toUtf8();
    const QByteArray prefix = root.isEmpty() ? QByteArray() : root + '/';
    if (prefix.size() >= maxEntryNameLength)
        return false;  // no room left for any name
    FolderWalk walk;
    if (!walk.open(folder))
        return false;

    ZipOutput out(zipFile);
    if (!out.open())
        return false;
    EntryPacker packer(&out, deflateWorkerCount());
    bool complete = true;
    const bool walked = walk.visit(maxEntryNameLength - prefix.size(), [&](const FolderItem& item) {
        const QByteArray name = prefix + item.relativePath;
        if (item.isFolder) {
            packer.addFolder(makeEntryHeader(name, true, item.modified, item.mode, 0));
            return !packer.writeFailed();
        }
        InputFile in;
        if (!in.openIn(item.folder, item.name)) {
            if (platform::ranShort())
                return false;  // not for the file itself: the archive would lack what is there
            complete = false;  // left out
        } else if (!packer.addFile(&in, makeEntryHeader(name, false, in.modified(), in.mode(), in.size()))) {
            complete = false;  // only the part read before the error
        }
        return !packer.writeFailed();
    });
    // Stopped by a failed write, or for want of memory or descriptors: no
    // archive at all, rather than one that lacks what could not be packed.
    if (!walked)
        return false;
    return packer.finish() && out.commit(comment.toUtf8()) && complete && walk.complete();
}

bool packFiles(const QStringList& files, const QStringList& entryNames, const QString& zipFile,
               const QString& baseDir, const QString& comment, const QString& reserved1,
               const QString& reserved2)
{
    if (!reserved1.isEmpty() || !reserved2.isEmpty() || !commentFits(comment)
        || (!entryNames.isEmpty() && entryNames.size() != files.size()))
        return false;
    QStringList names;
    QSet<QString> seen;
    for (int i = 0; i < files.size(); ++i) {
        const QString name = entryNames.isEmpty() ? entryNameBelow(files[i], baseDir) : entryNames[i];
        if (!isSafeEntryName(name) || seen.contains(name))
            return false;
        seen.insert(name);
        names << name;
    }

    ZipOutput out(zipFile);
    if (!out.open())
        return false;
    EntryPacker packer(&out, deflateWorkerCount());
    for (int i = 0; i < files.size(); ++i) {
        InputFile in;
        if (!in.open(files[i])
            || !packer.addFile(&in, makeEntryHeader(names[i].toUtf8(), false, in.modified(),
                                                    in.mode(), in.size()))
            || packer.writeFailed())
            return false;
    }
    return packer.finish() && out.commit(comment.toUtf8());
}

}

Brevak::Brevak() = default;

Brevak::~Brevak() = default;

bool Brevak::ZipDir(const QString& folder, const QString& zipFile, const QString& rootName,
                    const QString& comment, const QString& reserved)
{
    return failingCleanly([&] { return packFolder(folder, zipFile, rootName, comment, reserved); });
}

bool Brevak::ZipFiles(const QStringList& files, const QStringList& entryNames,
                      const QString& zipFile, const QString& baseDir, const QString& comment,
                      const QString& reserved1, const QString& reserved2)
{
    return failingCleanly(
        [&] { return packFiles(files, entryNames, zipFile, baseDir, comment, reserved1, reserved2); });
}
