#include "deflatepipeline.h"

#include "chunkdeflater.h"
#include "packingcontrol.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace {

// A call may use at most 64 MiB plus 4 MiB per worker. Queued jobs may hold
// 32 MiB plus 3 MiB per worker (a full piece and room for its output take
// about 2 MiB); the rest is for each worker's deflate state (about 0.8 MiB
// with the tables that find a piece's last block), the copy and zip buffers
// and the caller.
constexpr std::size_t sharedBudget = 32u << 20;
constexpr std::size_t perWorkerBudget = 3u << 20;
// Full pieces kept for the next ones: while a large file is read, each job
// written makes room for the next, so one or two are enough. More would
// hold memory outside the budget.
constexpr std::size_t maxSpareJobs = 2;
// A batch is handed over once it holds this much input, or this many jobs:
// a full piece goes at once, while the files small enough to be deflated
// in less time than a hand-over go many at a time.
constexpr std::size_t batchBytes = 256u << 10;
constexpr std::size_t batchJobs = 64;

// On a worker thread nothing may escape: a piece that can't be deflated
// fails its archive when it comes to be written.
void deflate(ChunkDeflater* deflater, DeflateJob* job) noexcept
{
    try {
        deflater->run(job);
    } catch (const std::bad_alloc&) {
        job->ok = false;
    }
}

}

DeflatePipeline::DeflatePipeline(int workers, const PackingControl* control)
    : control_(control)
    , workers_(std::max(workers, 1))
{
    threads_.reserve(std::size_t(workers_));  // so that starting one never throws for want of room
    spare_.reserve(maxSpareJobs);              // nor keeping a job
}

DeflatePipeline::~DeflatePipeline()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        todo_.clear();  // only left when a call failed: not worth deflating
    }
    workArrived_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

std::unique_ptr<DeflateJob> DeflatePipeline::makeJob(std::size_t length)
{
    std::unique_ptr<DeflateJob> job;
    if (length == deflateChunkSize && !spare_.empty()) {
        PieceBytes input = std::move(spare_.back()->input);
        PieceBytes output = std::move(spare_.back()->output);
        job = std::move(spare_.back());
        spare_.pop_back();
        *job = DeflateJob();
        job->input = std::move(input);
        job->output = std::move(output);
    } else {
        job = std::make_unique<DeflateJob>();
    }
    job->input.resize(length);
    return job;
}

void DeflatePipeline::recycle(std::unique_ptr<DeflateJob> job)
{
    if (job->input.size() == deflateChunkSize && spare_.size() < maxSpareJobs)
        spare_.push_back(std::move(job));
}

std::size_t DeflatePipeline::budget() const
{
    return sharedBudget + perWorkerBudget * std::max<std::size_t>(threads_.size(), 1);
}

bool DeflatePipeline::hasRoom(std::size_t footprint) const
{
    return queued_.empty() || footprint_ + footprint <= budget();
}

void DeflatePipeline::push(std::unique_ptr<DeflateJob> job)
{
    DeflateJob* raw = job.get();
    queued_.push_back(std::move(job));
    footprint_ += raw->footprint();
    if (gatherLast_)
        gatherLast_->nextInBatch = raw;
    else
        gatherFirst_ = raw;
    gatherLast_ = raw;
    gatherBytes_ += raw->length;
    if (++gathered_ == batchJobs || gatherBytes_ >= batchBytes)
        handOff();
}

void DeflatePipeline::handOff()
{
    DeflateJob* const first = gatherFirst_;
    if (!first)
        return;
    gatherFirst_ = gatherLast_ = nullptr;
    gatherBytes_ = gathered_ = 0;
    bool wantWorker;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        try {
            todo_.push_back(first);
        } catch (const std::bad_alloc&) {
            // Queued all the same, and done without deflating: their
            // archives fail when they come to be written.
            for (DeflateJob* job = first; job; job = job->nextInBatch)
                job->done = true;
            return;
        }
        wantWorker = idle_ == 0 && int(threads_.size()) < workers_;
    }
    if (wantWorker && startWorker())
        return;
    if (threads_.empty())
        deflateHere();
    else
        workArrived_.notify_one();
}

bool DeflatePipeline::startWorker()
{
    // Its deflate state is made here, so that a worker that starts can work.
    auto deflater = std::make_unique<ChunkDeflater>();
    if (deflater->isValid()) {
        try {
            threads_.emplace_back(&DeflatePipeline::work, this, std::move(deflater));
            return true;
        } catch (const std::system_error&) {
        }
    }
    workers_ = int(threads_.size());
    return false;
}

void DeflatePipeline::deflateBatch(ChunkDeflater* deflater, DeflateJob* first) const
{
    for (DeflateJob* job = first; job; job = job->nextInBatch) {
        if (control_->cancelled())
            job->ok = false;  // the writer stops at it
        else
            deflate(deflater, job);
    }
}

void DeflatePipeline::deflateHere()
{
    // The deflater first: should there be no memory for it, the batch is
    // still in the queue when the failed call drops the pipeline.
    if (!here_)
        here_ = std::make_unique<ChunkDeflater>();
    DeflateJob* first;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        first = todo_.front();
        todo_.pop_front();
    }
    deflateBatch(here_.get(), first);
    std::lock_guard<std::mutex> lock(mutex_);
    for (DeflateJob* job = first; job; job = job->nextInBatch)
        job->done = true;
}

std::unique_ptr<DeflateJob> DeflatePipeline::pop()
{
    // The oldest job is in the batch still being gathered when every job is.
    if (queued_.size() == gathered_)
        handOff();
    std::unique_ptr<DeflateJob> job = std::move(queued_.front());
    queued_.pop_front();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        jobDone_.wait(lock, [&] { return job->done; });
    }
    footprint_ -= job->footprint();
    return job;
}

void DeflatePipeline::work(std::unique_ptr<ChunkDeflater> deflater)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_;
        workArrived_.wait(lock, [&] { return stopping_ || !todo_.empty(); });
        --idle_;
        if (stopping_)
            return;
        DeflateJob* const first = todo_.front();
        todo_.pop_front();
        lock.unlock();
        deflateBatch(deflater.get(), first);
        lock.lock();
        for (DeflateJob* job = first; job; job = job->nextInBatch)
            job->done = true;
        jobDone_.notify_one();
    }
}
