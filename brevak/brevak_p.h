#ifndef BREVAK_BREVAK_P_H
#define BREVAK_BREVAK_P_H

#include "brevak.h"
#include "deflatepipeline.h"

#include <memory>

// What a Brevak object keeps from one call to the next: its deflate
// workers.
class BrevakPrivate
{
public:
    // Made at the first call that needs it.
    DeflatePipeline* pipeline();
    // Drops what a call that was given up left in the works, so that
    // nothing of it outlasts the call.
    void dropQueued();

private:
    std::unique_ptr<DeflatePipeline> pipeline_;
};

#endif
