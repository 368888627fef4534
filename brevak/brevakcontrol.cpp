#include "brevakcontrol.h"

#include "brevakcontrol_p.h"

BrevakControl::BrevakControl()
    : d_ptr(new BrevakControlPrivate)
{
}

BrevakControl::~BrevakControl() = default;

void BrevakControl::cancel()
{
    d_ptr->cancelled.store(true);
}

bool BrevakControl::isCancelled() const
{
    return d_ptr->cancelled.load();
}

BrevakControl::Error BrevakControl::error() const
{
    return d_ptr->error;
}

QString BrevakControl::errorPath() const
{
    return d_ptr->errorPath;
}

void BrevakControl::progress(qint64, qint64)
{
}
