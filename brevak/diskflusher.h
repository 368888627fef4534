#ifndef BREVAK_DISKFLUSHER_H
#define BREVAK_DISKFLUSHER_H

#include <condition_variable>
#include <mutex>
#include <thread>

// Flushes a file that is being written to disk on a thread of its own, each
// time it is asked to, while the writer goes on. A flush costs about as
// much as the data written since the previous one, so flushing along the
// way leaves only the tail for the flush made before the file is put in
// place. The thread starts at the first request and ends in stop().
class DiskFlusher
{
public:
    DiskFlusher() = default;
    ~DiskFlusher();
    DiskFlusher(const DiskFlusher&) = delete;
    DiskFlusher& operator=(const DiskFlusher&) = delete;

    // Asks for a flush of `fd` of what was written to it so far; returns at
    // once. Requests made while a flush runs are folded into one.
    void request(int fd);
    // Waits for the flush under way, if any, and ends the thread. To be
    // called before the file is closed.
    void stop();

private:
    void run();

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    int fd_ = -1;
    bool pending_ = false;
    bool stopping_ = false;
};

#endif
