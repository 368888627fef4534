// The test faults and file details that POSIX makes its own way.
#include "brevaktestsupport.h"

#include "common/heldfile.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

bool setModified(const QString& path, qint64 when)
{
    const struct timeval times[2] = {{time_t(when), 0}, {time_t(when), 0}};
    return ::lutimes(QFile::encodeName(path).constData(), times) == 0;
}

int openFiles()
{
    return QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}

namespace {

constexpr quint32 overrideCaps = 1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH;

bool capabilities(__user_cap_data_struct data[2])
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

bool setCapabilities(__user_cap_data_struct data[2])
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

}

Unreadable::Unreadable(const QString& path)
    : path_(path)
{
    __user_cap_data_struct data[2];
    if (!QFile::setPermissions(path, QFile::Permissions()) || !capabilities(data))
        return;
    if (!(data[0].effective & overrideCaps)) {
        valid_ = true;  // nothing overrides the permission bits anyway
        return;
    }
    data[0].effective &= ~overrideCaps;
    valid_ = dropped_ = setCapabilities(data);
}

Unreadable::~Unreadable()
{
    __user_cap_data_struct data[2];
    if (dropped_ && capabilities(data)) {
        data[0].effective |= data[0].permitted & overrideCaps;
        setCapabilities(data);
    }
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    struct rlimit lim;
    if (::getrlimit(RLIMIT_FSIZE, &lim) != 0)
        return;
    oldSoft_ = qint64(lim.rlim_cur);
    lim.rlim_cur = rlim_t(bytes);
    std::signal(SIGXFSZ, SIG_IGN);
    valid_ = ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    struct rlimit lim;
    if (valid_ && ::getrlimit(RLIMIT_FSIZE, &lim) == 0) {
        lim.rlim_cur = rlim_t(oldSoft_);
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    std::signal(SIGXFSZ, SIG_DFL);
}
