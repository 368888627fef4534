#ifndef BREVAK_EARLYJOIN_H
#define BREVAK_EARLYJOIN_H

#include "entryheader.h"
#include "inputfile.h"
#include "zipoutput.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// The join of folder archives into one, begun while the folders are still
// being packed: each archive is copied in, on a thread of the join's own,
// as soon as it is in place, so that little of the copying is left for the
// join itself. ZipFiles takes it when it is asked for this very join of
// these very files, each still as it was copied, and finishes it; it drops
// it otherwise, and joins as ever.
class EarlyJoin
{
public:
    // The join into `target` of archives named by their paths below `baseDir`.
    EarlyJoin(const QString& target, const QString& baseDir);
    ~EarlyJoin();
    EarlyJoin(const EarlyJoin&) = delete;
    EarlyJoin& operator=(const EarlyJoin&) = delete;

    // False when no temporary file can be made beside the target.
    bool open();
    // An archive just put in place at `path`, to follow those added before.
    // Throws nothing: a failure gives the join up.
    void add(const QString& path, const WrittenArchive& written) noexcept;

    // Whether ZipFiles with these arguments asks for this join: the same
    // target and files, in the same order, named by their paths, and each
    // still the file that is copied.
    bool isAskedFor(const QStringList& files, const QStringList& entryNames, const QString& zipFile,
                    const QString& baseDir) const;
    // Copies what is left, and puts the archive in place unless a file was
    // written to meanwhile.
    bool finish(const QByteArray& comment);
    // After finish().
    const WrittenArchive& written() const { return out_.written(); }

private:
    struct Part
    {
        QString path;
        WrittenArchive written;
        EntryHeader header;  // as ZipFiles makes it of the file
        std::unique_ptr<InputFile> in;
    };

    void copyAlong();
    bool copy(const Part& part);
    void stop();

    ZipOutput out_;  // the copying thread's, until stop()
    const QString target_;
    const QString baseDir_;
    std::deque<Part> parts_;  // each added whole under the lock, and never changed after

    std::mutex mutex_;
    std::condition_variable added_;
    std::condition_variable copiedOne_;
    std::size_t copied_ = 0;  // parts; all of them in order, from the first
    bool stopping_ = false;
    bool broken_ = false;
    std::thread thread_;
};

#endif
