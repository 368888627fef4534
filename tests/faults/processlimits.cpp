#include "processlimits.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <map>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool failed(const char* step, std::string* what)
{
    *what = step;
    return false;
}

// Bytes mapped by the process now, as /proc/self/status counts them.
bool mappedNow(unsigned long long* bytes)
{
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return false;
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) {
        unsigned long long kib;
        if (std::sscanf(line, "VmSize: %llu kB", &kib) == 1) {
            *bytes = kib << 10;
            found = true;
        }
    }
    std::fclose(status);
    if (!found)
        errno = ENOENT;
    return found;
}

// The soft limits before they were set, by resource.
std::map<int, rlim_t> softBefore;

bool setSoftLimit(int resource, rlim_t soft)
{
    rlimit limit;
    if (getrlimit(resource, &limit) != 0)
        return false;
    softBefore.emplace(resource, limit.rlim_cur);
    limit.rlim_cur = soft;
    return setrlimit(resource, &limit) == 0;
}

}

bool allowThreads(unsigned long long more, std::string* what)
{
    if (geteuid() != 0) {
        if (more != 0) {
            errno = EPERM;
            return failed("a user of its own, which only root can become", what);
        }
        // The user's own processes already count: none may start.
        return setSoftLimit(RLIMIT_NPROC, 0) || failed("setrlimit(RLIMIT_NPROC)", what);
    }
    // This process alone, and `more` threads beside it.
    if (!setSoftLimit(RLIMIT_NPROC, rlim_t(1 + more)))
        return failed("setrlimit(RLIMIT_NPROC)", what);
    // Capabilities survive the change of user, and bind access(2) too (Qt's
    // test of whether a file exists), which would otherwise drop them.
    if (prctl(PR_SET_SECUREBITS, SECBIT_NO_SETUID_FIXUP, 0, 0, 0) != 0)
        return failed("prctl(PR_SET_SECUREBITS)", what);
    // Above any uid that a real user or a container's mapping is likely to
    // have, and one per process, so that runs beside this one do not count.
    const uid_t user = uid_t(3000000000u + unsigned(getpid()));
    if (setresuid(user, user, user) != 0)
        return failed("setresuid", what);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    const unsigned kept = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    data[0].effective = kept;
    data[0].permitted = kept;
    if (syscall(SYS_capset, &header, data) != 0)
        return failed("capset", what);
    return true;
}

bool limitAddressSpace(unsigned long long bytes, std::string* what)
{
    unsigned long long mapped;
    if (!mappedNow(&mapped))
        return failed("VmSize in /proc/self/status", what);
    return setSoftLimit(RLIMIT_AS, rlim_t(mapped + bytes)) || failed("setrlimit(RLIMIT_AS)", what);
}

bool limitDescriptors(unsigned long long count, std::string* what)
{
    return setSoftLimit(RLIMIT_NOFILE, rlim_t(count)) || failed("setrlimit(RLIMIT_NOFILE)", what);
}

void liftLimits()
{
    for (const auto& [resource, soft] : softBefore) {
        rlimit limit;
        if (getrlimit(resource, &limit) == 0) {
            limit.rlim_cur = soft;
            setrlimit(resource, &limit);
        }
    }
}
