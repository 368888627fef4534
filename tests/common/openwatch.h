#ifndef TESTS_COMMON_OPENWATCH_H
#define TESTS_COMMON_OPENWATCH_H

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// Watches this process's open files on a thread of its own and acts once
// `path` is open for reading (the packer has begun on it): a change made to
// a file while it is packed. The action returns whether it was taken.
class OpenWatch
{
public:
    OpenWatch(std::string path, std::function<bool()> action);
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool acted() const { return acted_; }

private:
    void run();

    std::string path_;
    std::function<bool()> action_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> acted_{false};
    std::thread thread_;
};

#endif
