#ifndef BREVAK_BREVAKCONTROL_P_H
#define BREVAK_BREVAKCONTROL_P_H

#include "brevakcontrol.h"

#include <atomic>

// What a BrevakControl holds: the flag that cancel() raises, which the
// call's threads read, and what the call reports back. The call itself
// reaches it through PackingControl (packingcontrol.h).
class BrevakControlPrivate
{
public:
    static BrevakControlPrivate* of(BrevakControl* control) { return control->d_func(); }
    static void report(BrevakControl* control, qint64 bytesRead, qint64 bytesTotal)
    {
        control->progress(bytesRead, bytesTotal);
    }

    std::atomic<bool> cancelled{false};
    BrevakControl::Error error = BrevakControl::NoError;
    QString errorPath;
};

#endif
