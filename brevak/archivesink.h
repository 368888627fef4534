#ifndef BREVAK_ARCHIVESINK_H
#define BREVAK_ARCHIVESINK_H

#include <QByteArray>
#include <QtGlobal>

// Where the bytes of an archive go, in order: a file of its own
// (SaveFileSink), or the data of an entry of another archive
// (StoredEntrySink).
class ArchiveSink
{
public:
    virtual ~ArchiveSink() = default;

    // Each returns false once any write has failed.
    virtual bool append(const char* data, qint64 len) = 0;
    bool append(const QByteArray& bytes) { return append(bytes.constData(), bytes.size()); }
    // Overwrites bytes appended before, at `offset` from the first.
    virtual bool overwrite(quint64 offset, const QByteArray& bytes) = 0;
    // Everything appended so far.
    virtual quint64 size() const = 0;
};

#endif
