#include "brevak.h"

#include "brevak_p.h"
#include "brevakcontrol.h"
#include "deflatepipeline.h"
#include "entryheader.h"
#include "entrynames.h"
#include "entrypacker.h"
#include "folderpacking.h"
#include "inputfile.h"
#include "packingcontrol.h"
#include "platform.h"
#include "savefilesink.h"
#include "storedentrysink.h"
#include "temporaryname.h"
#include "workercount.h"
#include "zipoutput.h"
#include "ziprecords.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <deque>
#include <new>
#include <system_error>
#include <vector>

namespace {

bool commentFits(const QString& comment)
{
    return comment.toUtf8().size() <= maxCommentLength;
}

// Whether every name is one an archive may hold, and each occurs once.
// Not through a QSet: Qt 6's hash ends the process when an allocation of its
// own fails, where a sorted copy throws as any allocation does.
bool namesAreSafe(const QStringList& names)
{
    for (const QString& name : names) {
        if (!isSafeEntryName(name))
            return false;
    }
    std::vector<QString> sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

// A call that runs out of memory, or finds no thread where it needs one,
// fails as any other failure does: what it has open is released on the way
// out, its temporary file goes with it, and its deflate workers end. One
// that failed without noting why fails for no cause more telling.
template <typename Work>
bool failing(PackingControl* control, Work work)
{
    try {
        return work() || control->fail(BrevakControl::OtherError);
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
    }
    return control->fail(BrevakControl::OutOfResources);
}

// An archive of entries written to a file of its own, deflated by workers
// of its own. The pipeline comes first, so that it goes last: no packer
// goes before the pieces it has in the works.
struct ArchiveFile
{
    ArchiveFile(const QString& target, PackingControl* control)
        : pipeline(deflateWorkerCount(), control)
        , file(target, control)
        , out(&file)
    {
    }
    // The central directory, and the file put in place.
    bool finish(const QString& comment) { return out.finish(comment.toUtf8()) && file.commit(); }

    DeflatePipeline pipeline;
    SaveFileSink file;
    ZipOutput out;
};

bool packFolder(const QString& folder, const QString& zipFile, const QString& rootName, const QString& comment,
                const QString& reserved, PackingControl* control)
{
    DeflatePipeline pipeline(deflateWorkerCount(), control);
    SaveFileSink file(zipFile, control);
    FolderPacking packing(&file, &pipeline, control);
    if (!packing.start(folder, rootName, comment, reserved) || !file.open() || !packing.walk())
        return false;
    return packing.finish() && file.commit() && packing.complete();
}

bool packFiles(const QStringList& files, const QStringList& entryNames, const QString& zipFile,
               const QString& baseDir, const QString& comment, const QString& reserved1, const QString& reserved2,
               PackingControl* control)
{
    if (!reserved1.isEmpty() || !reserved2.isEmpty() || !commentFits(comment)
        || (!entryNames.isEmpty() && entryNames.size() != files.size()))
        return false;
    QStringList names = entryNames;
    if (names.isEmpty()) {
        for (const QString& file : files)
            names << entryNameBelow(file, baseDir);
    }
    if (!namesAreSafe(names))
        return false;

    ArchiveFile archive(zipFile, control);
    if (!archive.file.open())
        return false;
    EntryPacker packer(&archive.out, &archive.pipeline, control);
    bool added = true;
    for (int i = 0; added && i < files.size(); ++i) {
        InputFile in;
        added = in.open(files[i])
                && packer.addFile(&in, makeEntryHeader(names[i].toUtf8(), false, in.modified(), in.mode(), in.size()))
                && !packer.writeFailed();
    }
    return packer.finish() && added && archive.finish(comment);
}

// The entry that holds a folder's archive: a file of the user's, made now.
// Its size is known only once the archive is written, after its local
// header: the header keeps room for sizes past 4 GiB.
EntryHeader folderArchiveHeader(const QString& name, qint64 now)
{
    constexpr quint32 regularFile = 0100644;
    EntryHeader header = makeEntryHeader(name.toUtf8(), false, now, regularFile, 0);
    header.zip64 = true;
    return header;
}

// Starts the packing of one folder. False when the folder has no entry:
// when it can't be opened as a folder and is optional, or when that fails
// the call (`*failed`), its cause noted.
bool startFolder(FolderPacking* packing, const BrevakFolder& folder, PackingControl* control, bool* failed)
{
    const QString none = QString::fromUtf8("");
    if (packing->start(folder.folder, none, none, none))
        return true;
    if (control->stopped()) {
        *failed = true;
        return false;
    }
    const BrevakControl::Error error = packing->startError();
    *failed = !folder.optional || error == BrevakControl::OutOfResources;
    if (*failed)
        control->fail(error, folder.folder);
    return false;
}

// The sizes of the regular files that packing the folders will read, as
// they are now. A folder is walked here as it is for packing, and only
// listed.
bool measureFolders(const QList<BrevakFolder>& folders, PackingControl* control, qint64* total)
{
    for (const BrevakFolder& folder : folders) {
        FolderPacking probe(nullptr, nullptr, control);
        bool failed = false;
        if (!startFolder(&probe, folder, control, &failed)) {
            if (failed)
                return false;
        } else if (!probe.measure(total)) {
            return false;
        }
    }
    return true;
}

bool packFolderArchives(const QList<BrevakFolder>& folders, const QString& zipFile, const QString& comment,
                        PackingControl* control)
{
    QStringList names;
    for (const BrevakFolder& folder : folders)
        names << folder.entryName;
    if (control->stopped() || !commentFits(comment) || !namesAreSafe(names))
        return false;
    // The total comes first, while there is nothing to undo.
    if (control->counting()) {
        qint64 total = 0;
        if (!measureFolders(folders, control, &total))
            return false;
        control->start(total);
    }

    ArchiveFile archive(zipFile, control);
    if (!archive.file.open())
        return false;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Each folder's archive is written into its entry as its pieces come
    // back, while the workers deflate those of the folders after it.
    std::deque<StoredEntrySink> entries;
    std::deque<FolderPacking> packings;
    bool whole = true;
    for (const BrevakFolder& folder : folders) {
        entries.emplace_back(&archive.out, folderArchiveHeader(folder.entryName, now));
        StoredEntrySink* entry = &entries.back();
        packings.emplace_back(entry, &archive.pipeline, control);
        FolderPacking* packing = &packings.back();
        bool failed = false;
        if (!startFolder(packing, folder, control, &failed)) {
            if (failed)
                return false;
            packings.pop_back();
            entries.pop_back();
            continue;
        }
        if (!packing->walk())
            return false;
        packing->whenWritten([entry, packing, &whole](bool written) {
            whole = written && entry->end(packing->crc()) && whole;
        });
    }
    for (FolderPacking& packing : packings)
        whole = packing.finish() && whole;
    if (!whole || !archive.finish(comment))
        return false;
    control->finish();
    return true;
}

}

Brevak::Brevak()
    : d_ptr(new BrevakPrivate)
{
}

Brevak::~Brevak() = default;

bool Brevak::ZipDir(const QString& folder, const QString& zipFile, const QString& rootName,
                    const QString& comment, const QString& reserved)
{
    PackingControl none;
    return failing(&none, [&] { return packFolder(folder, zipFile, rootName, comment, reserved, &none); });
}

bool Brevak::ZipFiles(const QStringList& files, const QStringList& entryNames,
                      const QString& zipFile, const QString& baseDir, const QString& comment,
                      const QString& reserved1, const QString& reserved2)
{
    PackingControl none;
    return failing(&none, [&] {
        return packFiles(files, entryNames, zipFile, baseDir, comment, reserved1, reserved2, &none);
    });
}

bool Brevak::ZipDirArchives(const QList<BrevakFolder>& folders, const QString& zipFile, const QString& comment)
{
    return ZipDirArchives(folders, zipFile, comment, nullptr);
}

bool Brevak::ZipDirArchives(const QList<BrevakFolder>& folders, const QString& zipFile, const QString& comment,
                            BrevakControl* control)
{
    PackingControl packing(control);
    return failing(&packing, [&] { return packFolderArchives(folders, zipFile, comment, &packing); });
}

void Brevak::RemoveTemporaries(const QString& zipFile)
{
    const QFileInfo target(zipFile);
    const QString targetName = target.fileName();
    QDir folder = target.absoluteDir();
    // Not by a name filter: the target's name may hold wildcard characters.
    const QStringList candidates = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : candidates) {
        if (isTemporaryName(name, targetName))
            folder.remove(name);
    }
}
