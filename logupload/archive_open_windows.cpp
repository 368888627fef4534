#include "archive_open.h"

#include <QDir>

#include <fcntl.h>
#include <io.h>
#include <string>
#include <windows.h>

namespace {

// The path as Win32 and Qt take it (made absolute by GetFullPathNameW, as Qt
// does before it adds \\?\ to a long path), in the \\?\ form, which opens
// it past 260 characters too. A path Win32 can't take gives an empty one.
std::wstring longPath(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    if (native.startsWith(QLatin1String("\\\\?\\")))
        return native.toStdWString();
    if (native.isEmpty() || native.contains(QChar(0)))
        return std::wstring();
    const std::wstring given = native.toStdWString();
    std::wstring full(MAX_PATH, L'\0');
    DWORD length = GetFullPathNameW(given.c_str(), DWORD(full.size()), &full[0], nullptr);
    if (length >= full.size()) {  // the size it needs, its NUL included
        full.resize(length);
        length = GetFullPathNameW(given.c_str(), DWORD(full.size()), &full[0], nullptr);
        if (length >= full.size())  // the current folder changed meanwhile
            length = 0;
    }
    full.resize(length);
    if (length == 0 || full.compare(0, 4, L"\\\\.\\") == 0)  // a device's, which Win32 takes as it is
        return full;
    if (full.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}

bool OpenArchiveForReading(QFile* file, const QString& path)
{
    const std::wstring native = longPath(path);
    if (native.empty())
        return false;
    HANDLE h = CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // QFile takes a C runtime descriptor; closing it closes the handle.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return false;
    }
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        return false;
    }
    return true;
}
