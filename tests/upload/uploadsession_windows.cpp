// What the upload tests ask of the system, as Windows tells it.
#include "uploadsession.h"

#include <QDir>

#include <windows.h>
#include <psapi.h>

// A file that some handle holds can't be opened sharing nothing; one whose
// deletion is pending (removed while held) can't be opened at all.
int openDescriptors(const QString& path)
{
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()), GENERIC_READ, 0,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return 0;
    }
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ? 1 : 0;
}

qint64 residentBytes()
{
    PROCESS_MEMORY_COUNTERS counters;
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? qint64(counters.WorkingSetSize)
                                                                                  : -1;
}
