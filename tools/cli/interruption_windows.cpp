// Windows: the console calls the handler on a thread of its own, which
// hands the call to the watch's thread through its event loop.
#include "interruption.h"

#include "exit_status.h"

#include <QObject>

#include <atomic>
#include <windows.h>

namespace {

QObject* g_receiver = nullptr;
std::function<void()>* g_interrupted = nullptr;
std::atomic<int> g_events{0};

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (g_events.fetch_add(1) > 0)
        ::ExitProcess(ExitInterrupted);
    QMetaObject::invokeMethod(g_receiver, [] { (*g_interrupted)(); }, Qt::QueuedConnection);
    return TRUE;
}

}

struct InterruptWatch::Impl {
    std::function<void()> interrupted;
    QObject receiver;
};

InterruptWatch::InterruptWatch(std::function<void()> interrupted)
    : d(new Impl)
{
    d->interrupted = std::move(interrupted);
    g_receiver = &d->receiver;
    g_interrupted = &d->interrupted;
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

InterruptWatch::~InterruptWatch()
{
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    g_receiver = nullptr;
    g_interrupted = nullptr;
}
