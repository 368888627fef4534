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

class ChunkDeflater;
class PackingControl;

// Deflates jobs on worker threads and hands them back in the order they were
// queued, whichever archive they belong to: one pipeline serves every
// archive that one call writes, so its workers start once and the next
// archive's pieces keep them busy while the last ones of the archive before
// are deflated. The threads start as work arrives and are joined
// when the pipeline goes away. When the system starts no more (a process
// limit, address space), the pipeline goes on with those it has; with none,
// the calling thread deflates the jobs as they are handed over. The jobs
// queued at any time hold at most a fixed budget of memory for each worker
// there is, so that memory does not grow with the input. Once the call is
// cancelled, the jobs not yet begun are handed back undone (and not ok),
// so that the workers are soon free to end.
class DeflatePipeline
{
public:
    DeflatePipeline(int workers, const PackingControl* control);
    ~DeflatePipeline();
    DeflatePipeline(const DeflatePipeline&) = delete;
    DeflatePipeline& operator=(const DeflatePipeline&) = delete;

    // A job for a piece of `length` bytes, its input that long. A full
    // piece's buffers come from a job already written, when there is one:
    // taken afresh, they would cost the system a page fault for every
    // page, piece after piece.
    std::unique_ptr<DeflateJob> makeJob(std::size_t length);
    // A job that has been written, for makeJob() to use again.
    void recycle(std::unique_ptr<DeflateJob> job);

    // Whether a job of this footprint fits in the budget now. An empty
    // pipeline takes any job.
    bool hasRoom(std::size_t footprint) const;
    void push(std::unique_ptr<DeflateJob> job);
    bool empty() const { return queued_.empty(); }
    // The oldest job, once it is deflated. Only when not empty().
    std::unique_ptr<DeflateJob> pop();

private:
    std::size_t budget() const;
    void handOff();
    bool startWorker();
    void deflateHere();
    void work(std::unique_ptr<ChunkDeflater> deflater);
    void deflateBatch(ChunkDeflater* deflater, DeflateJob* first) const;

    const PackingControl* control_;  // read by the workers too
    int workers_;  // at most; fewer once a worker could not be started
    std::size_t footprint_ = 0;
    std::deque<std::unique_ptr<DeflateJob>> queued_;  // in order, owned here
    std::vector<std::unique_ptr<DeflateJob>> spare_;  // written full pieces, kept for the next ones

    // Jobs are handed to the workers in batches, so that small files, of
    // which there may be hundreds of thousands, do not cost a hand-over
    // each. The batch being gathered is the calling thread's alone.
    DeflateJob* gatherFirst_ = nullptr;
    DeflateJob* gatherLast_ = nullptr;
    std::size_t gatherBytes_ = 0;
    std::size_t gathered_ = 0;

    std::mutex mutex_;
    std::condition_variable workArrived_;
    std::condition_variable jobDone_;
    std::deque<DeflateJob*> todo_;  // the first job of each batch
    int idle_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    std::unique_ptr<ChunkDeflater> here_;  // the calling thread's, when no worker runs
};

#endif
