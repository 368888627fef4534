// Holds a file or folder open, as another program would, until its
// standard input ends:
//   hold_file PATH exclusive|writer|no-delete|delete-shared
// exclusive: open sharing nothing (a file locked against reading);
// writer: open for appending, sharing reading only, as an application
// keeps its log; no-delete: open for reading, sharing reading and writing
// but not deletion (as Qt opens files); delete-shared: sharing all three.
// Prints "held" once it holds it, or "failed ERROR" and exits with 1.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 3)
        return 2;
    const std::wstring how = argv[2];
    DWORD access = GENERIC_READ;
    DWORD share = 0;
    if (how == L"writer") {
        access = FILE_APPEND_DATA;
        share = FILE_SHARE_READ;
    } else if (how == L"no-delete") {
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    } else if (how == L"delete-shared") {
        share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    } else if (how != L"exclusive") {
        return 2;
    }
    // Backup semantics: folders open too.
    HANDLE h = CreateFileW(argv[1], access, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::printf("failed %lu\n", GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    CloseHandle(h);
    return 0;
}
