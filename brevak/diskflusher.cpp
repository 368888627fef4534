#include "diskflusher.h"

#include <system_error>

#include <fcntl.h>
#include <unistd.h>

DiskFlusher::~DiskFlusher()
{
    wait();
}

void DiskFlusher::request()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (finishing_)
            return;
        pending_ = true;
    }
    if (thread_.joinable()) {
        wake_.notify_one();
        return;
    }
    duplicate_ = ::fcntl(file_, F_DUPFD_CLOEXEC, 0);
    if (duplicate_ < 0)
        return;  // then the flush before the file is put in place does it all
    try {
        thread_ = std::thread(&DiskFlusher::run, this);
    } catch (const std::system_error&) {
        ::close(duplicate_);
        duplicate_ = -1;
    }
}

void DiskFlusher::finish()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_one();
}

void DiskFlusher::wait()
{
    finish();
    if (!thread_.joinable())
        return;
    thread_.join();
    ::close(duplicate_);
    duplicate_ = -1;
}

void DiskFlusher::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || finishing_; });
        if (finishing_)
            return;
        pending_ = false;
        lock.unlock();
        // The result is not used, as QSaveFile uses none of the flush it
        // makes when it commits.
        ::fdatasync(duplicate_);
        lock.lock();
    }
}
