#ifndef BREVAK_FOLDERPACKING_H
#define BREVAK_FOLDERPACKING_H

#include "brevakcontrol.h"
#include "entrypacker.h"
#include "folderwalk.h"
#include "zipoutput.h"

#include <QByteArray>
#include <QString>

#include <functional>

class ArchiveSink;
class DeflatePipeline;
class PackingControl;

// One folder packed into one archive, as ZipDir packs it: started, walked,
// then finished, which writes what is left of it and its central
// directory into the sink. Putting the sink's bytes in place is the
// caller's.
class FolderPacking
{
public:
    // A packing that is only started and measured needs no sink nor
    // pipeline.
    FolderPacking(ArchiveSink* sink, DeflatePipeline* pipeline, PackingControl* control);

    // False, writing nothing, when an argument is not as ZipDir takes it or
    // the folder can't be opened; startError() then tells which.
    bool start(const QString& folder, const QString& rootName, const QString& comment, const QString& reserved);
    BrevakControl::Error startError() const { return startError_; }

    // False when stopped by a failed write, a cancel, or for want of memory
    // or descriptors: there is then no archive at all, rather than one that
    // lacks what could not be packed.
    bool walk();
    // Instead of walk(): adds to `bytes` the sizes of the regular files
    // that walk() would pack now, as their folders list them, packing
    // nothing. False when stopped by a cancel or for want of memory or
    // descriptors.
    bool measure(qint64* bytes);

    // Once walked: finishes the archive as soon as the last of its pieces
    // is written, before anything that comes after it in the pipeline is,
    // then tells `then` whether the archive is whole.
    void whenWritten(std::function<void(bool)> then);

    // Writes what is left and finishes the archive, unless that was done
    // already. Whether the archive is whole in its sink.
    bool finish();
    // Whether nothing was left out (a file or folder that could not be
    // read, a file that could not be read to its end): ZipDir's result
    // beside finish()'s.
    bool complete() const { return complete_ && walk_.complete(); }
    // Of the whole archive, once finished.
    quint32 crc() const { return out_.crc(); }

private:
    bool visit(const FolderWalk::Visitor& visitor);
    bool finishArchive();

    PackingControl* control_;
    FolderWalk walk_;
    ZipOutput out_;
    EntryPacker packer_;
    QString folder_;
    QByteArray prefix_;
    QByteArray comment_;
    BrevakControl::Error startError_ = BrevakControl::NoError;
    bool started_ = false;
    bool walked_ = false;
    bool complete_ = true;
    bool finishTried_ = false;
    bool finished_ = false;
};

#endif
