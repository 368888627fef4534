#ifndef BREVAK_DEFLATEPIPELINE_H
#define BREVAK_DEFLATEPIPELINE_H

#include "deflatejob.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Deflates jobs on worker threads and hands them back in the order they were
// queued. The threads start as work arrives and are joined when the
// pipeline goes away. The jobs queued at any time hold at most a fixed
// budget of memory, so that a call's memory does not grow with its input.
class DeflatePipeline
{
public:
    explicit DeflatePipeline(int workers);
    ~DeflatePipeline();
    DeflatePipeline(const DeflatePipeline&) = delete;
    DeflatePipeline& operator=(const DeflatePipeline&) = delete;

    // Whether a job of this footprint fits in the budget now. An empty
    // pipeline takes any job.
    bool hasRoom(std::size_t footprint) const;
    void push(std::unique_ptr<DeflateJob> job);
    bool empty() const { return queued_.empty(); }
    // The oldest job, once it is deflated. Only when not empty().
    std::unique_ptr<DeflateJob> pop();

private:
    void work();

    const int workers_;
    const std::size_t budget_;
    std::size_t footprint_ = 0;
    std::deque<std::unique_ptr<DeflateJob>> queued_;  // in order, owned here

    std::mutex mutex_;
    std::condition_variable workArrived_;
    std::condition_variable jobDone_;
    std::deque<DeflateJob*> todo_;
    int idle_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

#endif
