// POSIX: the handler writes a byte into a pipe (all it may safely do), and
// a socket notifier on the pipe's other end calls back in the event loop.
#include "interruption.h"

#include "exit_status.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<int> g_signals{0};

const int kSignals[] = {SIGINT, SIGTERM};

void OnSignal(int)
{
    if (g_signals.fetch_add(1) > 0)
        ::_exit(ExitInterrupted);
    const int saved = errno;
    const char byte = 1;
    // One byte, into an empty pipe: it can't fail for want of room.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}

struct InterruptWatch::Impl {
    std::function<void()> interrupted;
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction previous[2];
};

InterruptWatch::InterruptWatch(std::function<void()> interrupted)
    : d(new Impl)
{
    d->interrupted = std::move(interrupted);
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // Ctrl-C then ends the process, as it would anyway
    d->notifier.reset(new QSocketNotifier(g_pipe[0], QSocketNotifier::Read));
    QObject::connect(d->notifier.get(), &QSocketNotifier::activated, [this] {
        char byte;
        while (::read(g_pipe[0], &byte, 1) > 0) {
        }
        d->interrupted();
    });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i)
        ::sigaction(kSignals[i], &action, &d->previous[i]);
}

InterruptWatch::~InterruptWatch()
{
    if (!d->notifier)
        return;
    for (int i = 0; i < 2; ++i)
        ::sigaction(kSignals[i], &d->previous[i], nullptr);
    d->notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}
