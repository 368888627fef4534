#include "openwatch.h"

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Whether one of this process's descriptors has `path` open read-only: the
// packer reading it, not writing it (an archive being written shows under
// its final name for a moment too, once it is linked into place).
bool isOpenForReading(const std::string& path)
{
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return false;
    bool found = false;
    char target[4096];
    while (!found) {
        const dirent* e = readdir(fds);
        if (!e)
            break;
        const std::string fd = e->d_name;
        const ssize_t n = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
        if (n <= 0 || path.compare(0, std::string::npos, target, size_t(n)) != 0)
            continue;
        FILE* info = std::fopen(("/proc/self/fdinfo/" + fd).c_str(), "r");
        unsigned flags = 0;
        char line[256];
        while (info && std::fgets(line, sizeof line, info))
            std::sscanf(line, "flags: %o", &flags);
        if (info)
            std::fclose(info);
        found = info && (flags & O_ACCMODE) == O_RDONLY;
    }
    closedir(fds);
    return found;
}

}

OpenWatch::OpenWatch(std::string path, std::function<bool()> action)
    : path_(std::move(path)), action_(std::move(action)), thread_([this] { run(); })
{
}

OpenWatch::~OpenWatch()
{
    stop_ = true;
    thread_.join();
}

void OpenWatch::run()
{
    while (!stop_) {
        if (isOpenForReading(path_)) {
            acted_ = action_();
            return;
        }
    }
}
