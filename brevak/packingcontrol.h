#ifndef BREVAK_PACKINGCONTROL_H
#define BREVAK_PACKINGCONTROL_H

#include "brevakcontrol.h"

#include <QString>

class BrevakControlPrivate;

// One call's side of the BrevakControl it was given, or of none: whether
// it was cancelled, the first cause of its failure, and how far it has
// read. Without a control nothing is cancelled, counted or reported, and
// each question costs a test of a null pointer. All but cancelled() are
// for the calling thread alone.
class PackingControl
{
public:
    // Clears what an earlier call reported.
    explicit PackingControl(BrevakControl* control = nullptr);

    // Whether cancel() was called: for the deflate workers, which only skip
    // their work and leave it to the calling thread to stop.
    bool cancelled() const;
    // The same for the calling thread, which stops the call: a cancel is
    // then noted as its cause.
    bool stopped();
    // Notes the cause of the call's failure, unless one was noted before
    // (Cancelled, once the call is cancelled). Returns false, for the
    // caller to return.
    bool fail(BrevakControl::Error error, const QString& path = QString());

    // Whether the total is wanted: only a control is told of progress.
    bool counting() const { return control_ != nullptr; }
    // The total is known: before any file's bytes are read.
    void start(qint64 total);
    // `bytes` of a file were read.
    void read(qint64 bytes)
    {
        if (control_ && bytes > 0)
            advance(bytes);
    }
    // The archive is in place.
    void finish();

private:
    void advance(qint64 bytes);

    BrevakControl* control_;
    BrevakControlPrivate* d_;
    qint64 total_ = 0;
    qint64 read_ = 0;
    qint64 reported_ = 0;
};

#endif
