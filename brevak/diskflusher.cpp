#include "diskflusher.h"

#include <system_error>

#include <unistd.h>

DiskFlusher::~DiskFlusher()
{
    stop();
}

void DiskFlusher::request(int fd)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return;
        fd_ = fd;
        pending_ = true;
    }
    if (thread_.joinable()) {
        wake_.notify_one();
        return;
    }
    try {
        thread_ = std::thread(&DiskFlusher::run, this);
    } catch (const std::system_error&) {
        // No thread to spare: the flush before the file is put in place
        // then does all of it.
    }
}

void DiskFlusher::stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void DiskFlusher::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || stopping_; });
        if (stopping_)
            return;
        pending_ = false;
        const int fd = fd_;
        lock.unlock();
        // The result is not used, as QSaveFile uses none of the flush it
        // makes when it commits.
        ::fdatasync(fd);
        lock.lock();
    }
}
