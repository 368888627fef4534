/*
 * Gathers finished archives into one outer zip, stored without compression, copying on a thread of
 * its own while the caller goes on adding more. add() opens and queues an archive, copyAlong()
 * copies the queue in order, and finish() waits for it, copies what is left and commits. The mutex
 * guards the queue, copied_ and the flags, but not out_, which is written by the thread until it
 * is joined and by finish() after that. Once broken_ is set it stays set, and finish() then
 * returns false without committing.
 */
#include "earlyjoin.h"

#include "entrynames.h"
#include "platform.h"

#include <new>
#include <system_error>

EarlyJoin::EarlyJoin(const QString& target, const QString& baseDir)
    : out_(target, true)
    , target_(target)
    , baseDir_(baseDir)
{
}

EarlyJoin::~EarlyJoin()
{
    // Joins first, since destroying a std::thread that is still joinable ends the process.
    stop();
}

bool EarlyJoin::open()
{
    return out_.open();
}

void EarlyJoin::add(const QString& path, const WrittenArchive& written) noexcept
{
    try {
        Part part;
        part.path = path;
        part.written = written;
        part.in = std::make_unique<InputFile>();
        // The stored CRC describes the archive as it was written, so a path that now leads to
        // different content is refused.
        const bool same = part.in->open(path) && platform::identify(part.in->handle()) == written.identity;
        if (same)
            part.header = makeEntryHeader(entryNameBelow(path, baseDir_).toUtf8(), false, part.in->modified(),
                                          part.in->mode(), part.in->size());
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // One refused part spoils the whole join, as does adding after stop().
            if (broken_ || stopping_ || !same) {
                broken_ = true;
                return;
            }
            parts_.push_back(std::move(part));
        }
        if (!thread_.joinable()) {
            // With no thread to spare, finish() copies it all.
            try {
                thread_ = std::thread(&EarlyJoin::copyAlong, this);
            } catch (const std::system_error&) {
            }
        }
        added_.notify_one();
    } catch (const std::bad_alloc&) {
        const std::lock_guard<std::mutex> lock(mutex_);
        broken_ = true;
    }
}

// Copies each part as it comes, until stop().
void EarlyJoin::copyAlong()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        added_.wait(lock, [this] { return stopping_ || broken_ || copied_ < parts_.size(); });
        if (stopping_ || broken_)
            return;
        // copied_ counts finished parts and so indexes the next: with three queued and two copied,
        // parts_[2] is taken.
        const Part& part = parts_[copied_];
        lock.unlock();
        const bool ok = copy(part);
        lock.lock();
        if (!ok)
            broken_ = true;
        else
            ++copied_;
        copiedOne_.notify_one();
    }
}

bool EarlyJoin::copy(const Part& part)
{
    const qint64 size = part.in->size();
    try {
        return out_.beginEntry(part.header, ZipMethod::Stored) && out_.copy(part.in->handle(), 0, size)
               && out_.endEntry(quint64(size), part.written.crc);
    } catch (const std::bad_alloc&) {
        // Caught here because an exception leaving the thread's function would end the process.
        return false;
    }
}

void EarlyJoin::stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    added_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

bool EarlyJoin::isAskedFor(const QStringList& files, const QStringList& entryNames, const QString& zipFile,
                           const QString& baseDir) const
{
    // Reads parts_ without the lock, so it must not run beside add(). Order counts as well as
    // number.
    if (!entryNames.isEmpty() || zipFile != target_ || baseDir != baseDir_
        || std::size_t(files.size()) != parts_.size())
        return false;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        InputFile in;
        if (files[int(i)] != parts_[i].path || !in.open(files[int(i)])
            || !(platform::identify(in.handle()) == parts_[i].written.identity))
            return false;
    }
    return true;
}

bool EarlyJoin::finish(const QByteArray& comment)
{
    // What the thread copies stays its own until it has stopped: then the
    // rest is copied here.
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Stopping at once would leave queued parts to this thread. Without a worker nothing would
        // signal, hence the joinable() test.
        copiedOne_.wait(lock, [this] { return broken_ || copied_ == parts_.size() || !thread_.joinable(); });
    }
    stop();
    for (; !broken_ && copied_ < parts_.size(); ++copied_)
        broken_ = !copy(parts_[copied_]);
    if (broken_)
        return false;
    // Written to by another program while it was copied: what was copied
    // may not be what the CRC is of.
    for (const Part& part : parts_) {
        if (!(platform::identify(part.in->handle()) == part.written.identity))
            return false;
    }
    return out_.commit(comment);
}
