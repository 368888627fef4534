#ifndef BREVAK_BREVAK_P_H
#define BREVAK_BREVAK_P_H

#include "brevak.h"
#include "deflatepipeline.h"
#include "earlyjoin.h"
#include "zipoutput.h"

#include <deque>
#include <memory>

// What a Brevak object keeps from one call to the next: its deflate
// workers, what it knows of the archives it wrote, and a join of them that
// it began.
class BrevakPrivate
{
public:
    static BrevakPrivate* get(Brevak* brevak) { return brevak->d_func(); }

    // Made at the first call that needs it.
    DeflatePipeline* pipeline();
    // Drops what a call that was given up left in the works, so that
    // nothing of it outlasts the call.
    void dropQueued();

    void remember(const WrittenArchive& archive);
    // The archive this object wrote, if the file of this identity is one.
    const WrittenArchive* writtenAs(const platform::FileIdentity& identity) const;

    void keepJoin(std::unique_ptr<EarlyJoin> join) { join_ = std::move(join); }
    std::unique_ptr<EarlyJoin> takeJoin() { return std::move(join_); }

private:
    std::unique_ptr<DeflatePipeline> pipeline_;
    std::deque<WrittenArchive> written_;  // the latest last
    std::unique_ptr<EarlyJoin> join_;
};

#endif
