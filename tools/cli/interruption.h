#ifndef TOOLS_CLI_INTERRUPTION_H
#define TOOLS_CLI_INTERRUPTION_H

#include <functional>
#include <memory>

// While it exists, the first Ctrl-C (SIGINT) or SIGTERM, on Windows the
// first Ctrl-C, Ctrl-Break or closing of the console, calls `interrupted`
// on the thread that made the watch, from its event loop, instead of ending
// the process; the second ends it at once with exit status 130. Make it on
// the main thread, which runs an event loop.
class InterruptWatch
{
public:
    explicit InterruptWatch(std::function<void()> interrupted);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

#endif
