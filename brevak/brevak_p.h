#ifndef BREVAK_BREVAK_P_H
#define BREVAK_BREVAK_P_H

#include "brevak.h"

// What a Brevak object holds: nothing yet, since every call stands on its
// own. The object keeps the pointer all the same, so that a later version
// can hold something without changing the object's size.
class BrevakPrivate
{
};

#endif
