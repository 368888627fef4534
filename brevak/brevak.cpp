#include "brevak.h"

#include "brevak_p.h"
#include "brevakfolders.h"
#include "earlyjoin.h"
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

#include <functional>
#include <new>
#include <system_error>

namespace {

constexpr int maxCommentLength = 0xFFFF;
// What an object remembers of the archives it wrote: the latest, enough
// for any join of them that follows.
constexpr std::size_t rememberedArchives = 64;

bool commentFits(const QString& comment)
{
    return comment.toUtf8().size() <= maxCommentLength;
}

// The name a folder's entries start with by default: its own.
QByteArray folderName(const QString& folder)
{
    return platform::entryBytes(QFileInfo(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())).fileName());
}

// Runs out of memory, or finds no thread where it needs one: fails as any
// other failure does.
template <typename Work>
bool failing(Work work)
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
    }
    return false;
}

// A call that fails, by its result or by running short, fails cleanly:
// what it has open is released on the way out, its temporary file goes
// with it, and nothing of it is left in the works.
template <typename Work>
bool failingCleanly(BrevakPrivate* d, Work work)
{
    const bool done = failing(work);
    if (!done)
        d->dropQueued();
    return done;
}

// One folder packed into its archive, as ZipDir packs it: started, walked,
// then finished, which writes what is left of it and puts it in place.
class FolderPacking
{
public:
    FolderPacking(BrevakPrivate* d, const QString& zipFile, bool durable)
        : d_(d)
        , out_(zipFile, durable)
        , packer_(&out_, d->pipeline())
    {
    }

    // False, writing nothing, when an argument is not as ZipDir takes it or
    // the folder or the archive can't be opened.
    bool start(const QString& folder, const QString& rootName, const QString& comment, const QString& reserved)
    {
        if (folder.isEmpty() || !reserved.isEmpty() || !commentFits(comment)
            || (!rootName.isEmpty() && !isSafeEntryName(rootName)))
            return false;
        const QByteArray root = rootName.isEmpty() ? folderName(folder) : rootName.toUtf8();
        prefix_ = root.isEmpty() ? QByteArray() : root + '/';
        comment_ = comment.toUtf8();
        // No room left for any name: no archive.
        started_ = prefix_.size() < maxEntryNameLength && walk_.open(folder) && out_.open();
        return started_;
    }

    // Stopped by a failed write, or for want of memory or descriptors, it
    // writes no archive at all, rather than one that lacks what could not
    // be packed.
    void walk()
    {
        walked_ = walk_.visit(maxEntryNameLength - prefix_.size(), [this](const FolderItem& item) {
            const QByteArray name = prefix_ + item.relativePath;
            if (item.isFolder) {
                packer_.addFolder(makeEntryHeader(name, true, item.modified, item.mode, 0));
                return !packer_.writeFailed();
            }
            InputFile in;
            if (!in.openIn(item.folder, item.name)) {
                if (platform::ranShort())
                    return false;  // not for the file itself: the archive would lack what is there
                complete_ = false;  // left out
            } else if (!packer_.addFile(&in, makeEntryHeader(name, false, in.modified(), in.mode(), in.size()))) {
                complete_ = false;  // only the part read before the error
            }
            return !packer_.writeFailed();
        });
    }

    // Given up part way, for want of memory or a thread: no archive either.
    // Its pieces still in the works are written all the same, into the
    // temporary file that then goes.
    void giveUp() { walked_ = false; }

    // Once walked: puts the archive in place as soon as the last of its
    // pieces is written, before anything of the next archive is, then
    // hands it to `then`.
    void commitWhenWritten(const std::function<void(const WrittenArchive&)>& then)
    {
        packer_.whenWritten([this, then] {
            if (commit())
                then(out_.written());
        });
    }

    // ZipDir's result. Writes what is left of the archive and puts it in
    // place, unless that was done already.
    bool finish()
    {
        const bool written = packer_.finish();
        if (!commitTried_ && written)
            commit();
        return committed_ && complete_ && walk_.complete();
    }

private:
    bool commit()
    {
        commitTried_ = true;
        committed_ = started_ && walked_ && !packer_.writeFailed() && out_.commit(comment_);
        if (committed_)
            d_->remember(out_.written());
        return committed_;
    }

    BrevakPrivate* d_;
    FolderWalk walk_;
    ZipOutput out_;
    EntryPacker packer_;
    QByteArray prefix_;
    QByteArray comment_;
    bool started_ = false;
    bool walked_ = false;
    bool complete_ = true;
    bool commitTried_ = false;
    bool committed_ = false;
};

bool packFiles(BrevakPrivate* d, const QStringList& files, const QStringList& entryNames,
               const QString& zipFile, const QString& baseDir, const QString& comment,
               const QString& reserved1, const QString& reserved2)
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

    // The join that a packing of these very files began, if it is this
    // one. Given up, it goes before the join is made the ordinary way, and
    // with it the room that it took on the disk.
    if (const std::unique_ptr<EarlyJoin> early = d->takeJoin()) {
        if (early->isAskedFor(files, entryNames, zipFile, baseDir) && early->finish(comment.toUtf8())) {
            d->remember(early->written());
            return true;
        }
    }

    ZipOutput out(zipFile, true);
    if (!out.open())
        return false;
    EntryPacker packer(&out, d->pipeline());
    bool added = true;
    for (int i = 0; added && i < files.size(); ++i) {
        InputFile in;
        added = in.open(files[i])
                && packer.addFile(&in, makeEntryHeader(names[i].toUtf8(), false, in.modified(), in.mode(), in.size()),
                                  d->writtenAs(platform::identify(in.handle())))
                && !packer.writeFailed();
    }
    if (!packer.finish() || !added || !out.commit(comment.toUtf8()))
        return false;
    d->remember(out.written());
    return true;
}

}

DeflatePipeline* BrevakPrivate::pipeline()
{
    if (!pipeline_)
        pipeline_ = std::make_unique<DeflatePipeline>(deflateWorkerCount());
    return pipeline_.get();
}

void BrevakPrivate::dropQueued()
{
    if (pipeline_)
        pipeline_->clear();
}

void BrevakPrivate::remember(const WrittenArchive& archive)
{
    if (!archive.identity.known)
        return;
    if (written_.size() == rememberedArchives)
        written_.pop_front();
    written_.push_back(archive);
}

const WrittenArchive* BrevakPrivate::writtenAs(const platform::FileIdentity& identity) const
{
    for (auto it = written_.rbegin(); it != written_.rend(); ++it) {
        if (it->identity == identity)
            return &*it;
    }
    return nullptr;
}

Brevak::Brevak()
    : d_ptr(new BrevakPrivate)
{
}

Brevak::~Brevak() = default;

bool Brevak::ZipDir(const QString& folder, const QString& zipFile, const QString& rootName,
                    const QString& comment, const QString& reserved)
{
    Q_D(Brevak);
    return failingCleanly(d, [&] {
        FolderPacking packing(d, zipFile, true);
        if (packing.start(folder, rootName, comment, reserved))
            packing.walk();
        return packing.finish();
    });
}

bool Brevak::ZipFiles(const QStringList& files, const QStringList& entryNames,
                      const QString& zipFile, const QString& baseDir, const QString& comment,
                      const QString& reserved1, const QString& reserved2)
{
    Q_D(Brevak);
    return failingCleanly(
        d, [&] { return packFiles(d, files, entryNames, zipFile, baseDir, comment, reserved1, reserved2); });
}

QList<bool> zipFolders(Brevak* brevak, const QList<FolderZip>& folders, const QString& joinInto,
                       const QString& baseDir)
{
    BrevakPrivate* d = BrevakPrivate::get(brevak);
    const QString none = QString::fromUtf8("");
    QList<bool> results;
    std::deque<FolderPacking> packings;
    std::unique_ptr<EarlyJoin> join;
    const bool done = failing([&] {
        if (!joinInto.isEmpty()) {
            join = std::make_unique<EarlyJoin>(joinInto, baseDir);
            if (!join->open())
                join.reset();
        }
        for (int i = 0; i < folders.size(); ++i) {
            packings.emplace_back(d, folders[i].zipFile, false);
            FolderPacking& packing = packings.back();
            if (!failing([&] { return packing.start(folders[i].folder, none, none, none); }))
                continue;
            if (!failing([&] {
                    packing.walk();
                    return true;
                }))
                packing.giveUp();
            packing.commitWhenWritten([&join, &folders, i](const WrittenArchive& written) {
                if (join)
                    join->add(folders[i].zipFile, written);
            });
        }
        for (FolderPacking& packing : packings)
            results << failing([&] { return packing.finish(); });
        return true;
    });
    if (!done) {
        d->dropQueued();
        results.clear();
    } else if (join) {
        d->keepJoin(std::move(join));
    }
    while (results.size() < folders.size())
        results << false;
    return results;
}
