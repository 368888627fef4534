#ifndef BREVAK_DISKFLUSHER_H
#define BREVAK_DISKFLUSHER_H

#include "platform.h"

#include <condition_variable>
#include <mutex>
#include <thread>

// Flushes a file that is being written to disk on a thread of its own, each
// time it is asked to, while the writer goes on. A flush costs about as
// much as the data written since the previous one, so flushing along the
// way leaves only the tail for the flush made before the file is put in
// place. The thread starts at the first request and works on a duplicate
// of the file's handle, so the file may be closed while a flush runs.
class DiskFlusher
{
public:
    DiskFlusher() = default;
    ~DiskFlusher();
    DiskFlusher(const DiskFlusher&) = delete;
    DiskFlusher& operator=(const DiskFlusher&) = delete;

    // The file to flush, open for writing; before the first request.
    void attach(platform::Handle file) { file_ = file; }
    // Asks for a flush of what was written to the file so far; returns at
    // once. Requests made while a flush runs are folded into one.
    void request();
    // No flush starts after this; one under way runs on, so that the
    // writer's own last flush can run beside it.
    void finish();
    // Finishes, and waits for the flush under way.
    void wait();

private:
    void run();

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    platform::Handle file_ = platform::noHandle;
    platform::Handle duplicate_ = platform::noHandle;  // of file_, the one the thread flushes; owned here
    bool pending_ = false;
    bool finishing_ = false;
};

#endif
