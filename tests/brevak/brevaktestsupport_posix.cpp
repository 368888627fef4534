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

int threadCount()
{
    return QDir("/proc/self/task").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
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

// Drops the capabilities that pass the permission bits from this thread's
// effective set; `*dropped` says whether there were any. False when that
// fails.
bool dropOverride(bool* dropped)
{
    __user_cap_data_struct data[2];
    *dropped = false;
    if (!capabilities(data))
        return false;
    if (!(data[0].effective & overrideCaps))
        return true;  // nothing overrides the permission bits anyway
    data[0].effective &= ~overrideCaps;
    *dropped = setCapabilities(data);
    return *dropped;
}

void restoreOverride()
{
    __user_cap_data_struct data[2];
    if (capabilities(data)) {
        data[0].effective |= data[0].permitted & overrideCaps;
        setCapabilities(data);
    }
}

}

Unreadable::Unreadable(const QString& path)
    : path_(path)
{
    valid_ = QFile::setPermissions(path, QFile::Permissions()) && dropOverride(&dropped_);
}

Unreadable::~Unreadable()
{
    if (dropped_)
        restoreOverride();
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

HeldToPermissions::HeldToPermissions(const QString& path, QFileDevice::Permissions permissions)
    : path_(path)
    , old_(QFile::permissions(path))
{
    valid_ = QFile::setPermissions(path, permissions) && dropOverride(&dropped_);
}

HeldToPermissions::~HeldToPermissions()
{
    if (dropped_)
        restoreOverride();
    QFile::setPermissions(path_, old_);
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
