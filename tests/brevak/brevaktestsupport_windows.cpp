// The test faults and file details that Windows makes its own way.
#include "brevaktestsupport.h"

#include "common/heldfile.h"

#include <windows.h>
#include <tlhelp32.h>

bool setModified(const QString& path, qint64 when)
{
    // Backup semantics: a folder opens too; a reparse point is not followed.
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const quint64 ticks = quint64(when * 10000000 + 116444736000000000LL);  // 100 ns since 1601
    FILETIME t;
    t.dwLowDateTime = DWORD(ticks);
    t.dwHighDateTime = DWORD(ticks >> 32);
    const bool set = SetFileTime(h, nullptr, &t, &t);
    CloseHandle(h);
    return set;
}

int openFiles()
{
    DWORD count = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &count) ? int(count) : -1;
}

int threadCount()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int count = 0;
    THREADENTRY32 thread;
    thread.dwSize = sizeof thread;
    for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread)) {
        if (thread.th32OwnerProcessID == GetCurrentProcessId())
            ++count;
    }
    CloseHandle(snapshot);
    return count;
}

Unreadable::Unreadable(const QString& path)
    : path_(path)
    , held_(new HeldFile(path, QStringLiteral("exclusive")))
{
    valid_ = held_->isHeld();
    if (!valid_)
        qWarning("%s", qPrintable(held_->errorString()));
}

Unreadable::~Unreadable() = default;
