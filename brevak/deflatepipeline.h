#ifndef BREVAK_DEFLATEPIPELINE_H
#define BREVAK_DEFLATEPIPELINE_H

#include "chunkdeflater.h"
#include "deflatejob.h"

#include <cstddef>
#include <deque>
#include <memory>

// Deflates jobs and hands them back in the order they were queued.
class DeflatePipeline
{
public:
    DeflatePipeline();

    // Room for a job of this footprint without going over the memory budget.
    bool hasRoom(std::size_t footprint) const;
    void push(std::unique_ptr<DeflateJob> job);
    bool empty() const { return jobs_.empty(); }
    // The oldest job, deflated. Only when not empty().
    std::unique_ptr<DeflateJob> pop();

private:
    ChunkDeflater deflater_;
    std::deque<std::unique_ptr<DeflateJob>> jobs_;
};

#endif
