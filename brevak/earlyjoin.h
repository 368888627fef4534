#ifndef BREVAK_EARLYJOIN_H
#define BREVAK_EARLYJOIN_H

#include "entryheader.h"
#include "inputfile.h"
#include "zipoutput.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <memory>

// The join of folder archives into one, begun while the folders are still
// being packed: each archive is copied in as soon as it is in place, in the
// time that the packing spends waiting for its workers, so that little of
// the copying is left for the join itself. ZipFiles takes it when it is
// asked for this very join of these very files, each still as it was
// copied, and finishes it; it drops it otherwise, and joins as ever.
class EarlyJoin
{
public:
    // The join into `target` of archives named by their paths below `baseDir`.
    EarlyJoin(const QString& target, const QString& baseDir);
    EarlyJoin(const EarlyJoin&) = delete;
    EarlyJoin& operator=(const EarlyJoin&) = delete;

    // False when no temporary file can be made beside the target.
    bool open();
    // An archive just put in place at `path`, to follow those added before.
    // Throws nothing: a failure gives the join up.
    void add(const QString& path, const WrittenArchive& written) noexcept;
    // Copies some more of what was added: false once all of it is. Throws
    // nothing: a failure gives the join up.
    bool copySome() noexcept;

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
        qint64 copied = 0;
    };

    ZipOutput out_;
    const QString target_;
    const QString baseDir_;
    std::deque<Part> parts_;
    std::size_t copying_ = 0;  // the first part not copied whole
    bool broken_ = false;
};

#endif
