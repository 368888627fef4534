#ifndef BREVAK_SAVEFILESINK_H
#define BREVAK_SAVEFILESINK_H

#include "archivesink.h"
#include "diskflusher.h"
#include "platform.h"

#include <QByteArray>
#include <QString>

class PackingControl;

// The temporary file beside the target that an archive is written into. It
// takes the target's place only in commit(), in one step; if the sink goes
// away first, or the step fails, the temporary file is removed and whatever
// stood at the target stays as it was. The file is flushed to disk before
// it is put in place, so that no power cut leaves it there cut
// short; while it grows it is flushed on the side, so that the last flush
// has only the tail left. The control hears why it failed, and a cancel
// that comes before the file is put in place keeps it from being put there.
class SaveFileSink : public ArchiveSink
{
public:
    SaveFileSink(const QString& target, PackingControl* control);
    ~SaveFileSink() override;
    SaveFileSink(const SaveFileSink&) = delete;
    SaveFileSink& operator=(const SaveFileSink&) = delete;

    // False when the target is a folder or no temporary file can be made.
    bool open();

    using ArchiveSink::append;
    bool append(const char* data, qint64 len) override;
    bool overwrite(quint64 offset, const QByteArray& bytes) override;
    quint64 size() const override { return size_; }

    // Puts the file in place.
    bool commit();

private:
    bool writeAt(quint64 offset, const char* data, qint64 len);
    bool writeBuffered();
    void flushAlong();
    void discard();

    QString target_;
    PackingControl* control_;
    platform::Handle file_ = platform::noHandle;
    platform::NativeString path_;
    // Small appends (headers, small entries) gather here; written_ bytes
    // of the file precede it.
    QByteArray buffer_;
    quint64 written_ = 0;
    quint64 size_ = 0;
    quint64 flushedUpTo_ = 0;
    bool failed_ = false;
    DiskFlusher flusher_;
};

#endif
