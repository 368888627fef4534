#include "diskflusher.h"

#include <new>
#include <system_error>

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
    duplicate_ = platform::duplicate(file_);
    if (duplicate_ == platform::noHandle)
        return;  // then the flush before the file is put in place does it all
    // With no thread to be had (no memory for one either), the flush before
    // the file is put in place does it all.
    try {
        thread_ = std::thread(&DiskFlusher::run, this);
        return;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    platform::close(duplicate_);
    duplicate_ = platform::noHandle;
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
    platform::close(duplicate_);
    duplicate_ = platform::noHandle;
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
        // The result is not used: the flush made before the file is put in
        // place is the one that counts.
        platform::flushToDisk(duplicate_);
        lock.lock();
    }
}
