#include "deflatepipeline.h"

DeflatePipeline::DeflatePipeline() = default;

bool DeflatePipeline::hasRoom(std::size_t) const
{
    return jobs_.empty();
}

void DeflatePipeline::push(std::unique_ptr<DeflateJob> job)
{
    deflater_.run(job.get());
    jobs_.push_back(std::move(job));
}

std::unique_ptr<DeflateJob> DeflatePipeline::pop()
{
    std::unique_ptr<DeflateJob> job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
}
