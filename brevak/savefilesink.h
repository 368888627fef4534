#ifndef BREVAK_SAVEFILESINK_H
#define BREVAK_SAVEFILESINK_H

#include "diskflusher.h"
#include "platform.h"

#include <QByteArray>
#include <QString>

// The temporary file beside the target that an archive is written into. It
// takes the target's place only in commit(), in one step; if the sink goes
// away first, or the step fails, the temporary file is removed and whatever
// stood at the target stays as it was. A durable file is flushed to disk
// before it is put in place, so that no power cut leaves it there cut
// short; while it grows it is flushed on the side, so that the last flush
// has only the tail left.
class SaveFileSink
{
public:
    SaveFileSink(const QString& target, bool durable);
    ~SaveFileSink();
    SaveFileSink(const SaveFileSink&) = delete;
    SaveFileSink& operator=(const SaveFileSink&) = delete;

    // False when the target is a folder or no temporary file can be made.
    bool open();

    // Each returns false once any write has failed.
    bool append(const char* data, qint64 len);
    bool append(const QByteArray& bytes) { return append(bytes.constData(), bytes.size()); }
    // Appends `len` bytes of the open file `from` at `offset`, copied by the
    // system where it can.
    bool appendCopy(platform::Handle from, qint64 offset, qint64 len);
    // Overwrites bytes appended before.
    bool overwrite(quint64 offset, const QByteArray& bytes);
    // Everything appended so far.
    quint64 size() const { return size_; }

    // Puts the file in place; `identity` is then that of the file there.
    bool commit(platform::FileIdentity* identity);

private:
    bool writeBuffered();
    void flushAlong();
    void discard();

    QString target_;
    platform::Handle file_ = platform::noHandle;
    platform::NativeString path_;
    // Small appends (headers, small entries) gather here; written_ bytes
    // of the file precede it.
    QByteArray buffer_;
    quint64 written_ = 0;
    quint64 size_ = 0;
    quint64 flushedUpTo_ = 0;
    bool failed_ = false;
    const bool durable_;
    DiskFlusher flusher_;
};

#endif
