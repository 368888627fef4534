#include "workercount.h"

#include "platform.h"

#include <QByteArray>

#include <algorithm>
#include <thread>

namespace {

constexpr int maxWorkers = 256;

}

int deflateWorkerCount()
{
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("BREVAK_THREADS", &ok);
    if (ok && asked > 0)
        return std::min(asked, maxWorkers);
    // The cores this process may use, not the machine's: under taskset or a
    // container's cpuset, more workers than cores only slow a call down
    // and a cancel with it.
    const int usable = platform::usableCores();
    const int cores = usable > 0 ? usable : int(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, maxWorkers);
}
