#include "workercount.h"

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
    return std::clamp(int(std::thread::hardware_concurrency()), 1, maxWorkers);
}
