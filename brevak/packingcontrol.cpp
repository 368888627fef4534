#include "packingcontrol.h"

#include "brevakcontrol_p.h"

#include <algorithm>

PackingControl::PackingControl(BrevakControl* control)
    : control_(control)
    , d_(control ? BrevakControlPrivate::of(control) : nullptr)
{
    if (d_) {
        d_->error = BrevakControl::NoError;
        d_->errorPath.clear();
    }
}

bool PackingControl::cancelled() const
{
    // Relaxed: a cancel has only to be seen soon, and it orders nothing.
    return d_ && d_->cancelled.load(std::memory_order_relaxed);
}

bool PackingControl::stopped()
{
    if (!cancelled())
        return false;
    fail(BrevakControl::Cancelled);
    return true;
}

bool PackingControl::fail(BrevakControl::Error error, const QString& path)
{
    if (d_ && d_->error == BrevakControl::NoError) {
        // What fails once the call is cancelled fails for the cancel.
        const bool cancel = cancelled();
        d_->error = cancel ? BrevakControl::Cancelled : error;
        d_->errorPath = cancel ? QString() : path;
    }
    return false;
}

void PackingControl::start(qint64 total)
{
    total_ = total;
    read_ = reported_ = 0;
    if (control_)
        BrevakControlPrivate::report(control_, 0, total_);
}

// Files may have grown since they were counted: what was read beyond the
// total is not shown, so that the count never passes it.
void PackingControl::advance(qint64 bytes)
{
    read_ += bytes;
    const qint64 shown = std::min(read_, total_);
    if (shown > reported_) {
        reported_ = shown;
        BrevakControlPrivate::report(control_, shown, total_);
    }
}

// Files may have shrunk since they were counted: the last report is the
// whole, all the same.
void PackingControl::finish()
{
    if (control_ && reported_ < total_) {
        reported_ = total_;
        BrevakControlPrivate::report(control_, total_, total_);
    }
}
