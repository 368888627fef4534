#include "platform.h"

#include "folderlisting.h"
#include "temporaryname.h"

#include <QDir>

#include <windows.h>
#include <winternl.h>

#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <new>

namespace platform {

namespace {

HANDLE win(Handle handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

Handle ours(HANDLE handle)
{
    return handle == INVALID_HANDLE_VALUE || !handle ? noHandle : reinterpret_cast<Handle>(handle);
}

// Others may go on reading, writing, renaming and deleting what is open
// here: an application's log that it holds open for writing is read all the
// same, and nothing here stands in the way of the application.
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The path as Win32 and Qt take it, in the \\?\ form, which the ...W
// functions take past 260 characters. Made absolute by GetFullPathNameW, as
// Qt makes a long path before it adds \\?\: a \\?\ path rewrites no names,
// so without it "Ltd.\Viewer" would not be the folder Qt's own writes made
// ("Ltd\Viewer"). A path already in that form is taken as it is.
std::wstring longPath(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    if (native.startsWith(QLatin1String("\\\\?\\")))
        return native.toStdWString();
    const std::wstring given = native.toStdWString();
    std::wstring full(MAX_PATH, L'\0');
    DWORD length = 0;
    // Win32 would end the path at a NUL: such a path names nothing here.
    if (!native.contains(QChar(0))) {
        length = GetFullPathNameW(given.c_str(), DWORD(full.size()), &full[0], nullptr);
        if (length >= full.size()) {  // the size it needs, its NUL included
            full.resize(length);
            length = GetFullPathNameW(given.c_str(), DWORD(full.size()), &full[0], nullptr);
            if (length >= full.size())  // the current folder changed meanwhile
                length = 0;
        }
    }
    if (length == 0)
        return L"\\\\?\\";  // opens nothing, nor does anything named after it
    full.resize(length);
    if (full.compare(0, 4, L"\\\\.\\") == 0)  // a device's, which Win32 takes as it is
        return full;
    if (full.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

qint64 unixSeconds(const LARGE_INTEGER& t)
{
    // 100 ns steps since 1601.
    const qint64 since1970 = t.QuadPart - 116444736000000000LL;
    return since1970 >= 0 ? since1970 / 10000000 : -((-since1970 + 9999999) / 10000000);
}

constexpr quint32 unixFolder = 0040000;
constexpr quint32 unixFile = 0100000;

Status statusFrom(DWORD attributes, const LARGE_INTEGER& written, qint64 size)
{
    Status s;
    s.isFolder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    s.size = s.isFolder ? 0 : size;
    s.modified = unixSeconds(written);
    if (s.isFolder)
        s.mode = unixFolder | 0755;
    else
        s.mode = unixFile | (attributes & FILE_ATTRIBUTE_READONLY ? 0444 : 0644);
    return s;
}

// What `h` is open on: a folder if `folder`, else a regular file, and no
// reparse point when `noLink`. (Not GetFileInformationByHandle: it asks the
// volume as well, which costs Wine a quarter of a millisecond a file.)
bool statusOf(HANDLE h, bool folder, bool noLink, Status* status)
{
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)
        || !GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard)
        || bool(standard.Directory) != folder || (noLink && (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        || (!folder && GetFileType(h) != FILE_TYPE_DISK))
        return false;
    *status = statusFrom(basic.FileAttributes, basic.LastWriteTime, standard.EndOfFile.QuadPart);
    return true;
}

// `name` in the open `folder`, opened relative to it (no path is built, so
// paths of any length are reached) and refused if it is a reparse point,
// which is not followed. A failure leaves its error for ranShort().
HANDLE openIn(Handle folder, const NativeChar* name, ACCESS_MASK access, ULONG options, Status* status)
{
    const std::size_t length = wcslen(name);
    if (length * sizeof(wchar_t) > 0xFFFE) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING unicodeName;
    unicodeName.Buffer = const_cast<PWSTR>(name);
    unicodeName.Length = USHORT(length * sizeof(wchar_t));
    unicodeName.MaximumLength = unicodeName.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &unicodeName, OBJ_CASE_INSENSITIVE, win(folder), nullptr);
    IO_STATUS_BLOCK io;
    HANDLE h = INVALID_HANDLE_VALUE;
    const NTSTATUS opened =
        NtCreateFile(&h, access | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &io, nullptr, 0, shareAll,
                     FILE_OPEN, options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (opened < 0) {
        SetLastError(RtlNtStatusToDosError(opened));
        return INVALID_HANDLE_VALUE;
    }
    if (!statusOf(h, options & FILE_DIRECTORY_FILE, true, status)) {
        CloseHandle(h);
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// Where UTF-16 code units sort apart from the code points they stand for:
// those from U+E000 up come after the surrogates of U+10000 and above.
unsigned codePointRank(wchar_t unit)
{
    const unsigned u = unit;
    if (u >= 0xE000)
        return u - 0x800;
    if (u >= 0xD800)
        return u + 0x2000;
    return u;
}

}

void close(Handle handle)
{
    if (handle != noHandle)
        CloseHandle(win(handle));
}

Handle openFolder(const QString& path)
{
    // Backup semantics: the flag CreateFileW wants to open a folder at all.
    HANDLE h = CreateFileW(longPath(path).c_str(),
                           FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_TRAVERSE | SYNCHRONIZE, shareAll,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    Status status;
    if (h != INVALID_HANDLE_VALUE && !statusOf(h, true, false, &status)) {
        CloseHandle(h);
        SetLastError(ERROR_DIRECTORY);  // a file: no folder there, for lastError()
        return noHandle;
    }
    return ours(h);
}

Handle openFolderIn(Handle folder, const NativeChar* name, Status* status)
{
    return ours(openIn(folder, name, FILE_LIST_DIRECTORY | FILE_TRAVERSE, FILE_DIRECTORY_FILE, status));
}

bool listFolder(Handle folder, FolderListing* listing)
{
    // The folder's own handle lists it, as a descriptor would.
    std::vector<char> buffer(64 * 1024);
    FILE_INFO_BY_HANDLE_CLASS query = FileFullDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(win(folder), query, buffer.data(), DWORD(buffer.size()))) {
        query = FileFullDirectoryInfo;
        const char* at = buffer.data();
        for (;;) {
            const auto* e = reinterpret_cast<const FILE_FULL_DIR_INFO*>(at);
            const std::size_t length = e->FileNameLength / sizeof(wchar_t);
            const bool dots = (length == 1 && e->FileName[0] == L'.')
                              || (length == 2 && e->FileName[0] == L'.' && e->FileName[1] == L'.');
            // Reparse points are symbolic links, junctions and the like:
            // left out, as links are.
            if (!dots && !(e->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                listing->add(e->FileName, length, e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY,
                             e->EndOfFile.QuadPart);
            if (!e->NextEntryOffset)
                break;
            at += e->NextEntryOffset;
        }
    }
    // A folder without even "." and ".." may say so at once.
    const DWORD error = GetLastError();
    return error == ERROR_NO_MORE_FILES || (query == FileFullDirectoryRestartInfo && error == ERROR_FILE_NOT_FOUND);
}

bool entryNameBefore(const NativeChar* a, const NativeChar* b)
{
    // UTF-8 sorts as the code points do. A lone surrogate, which UTF-8 can't
    // hold, sorts as if it were a code point of its own.
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return codePointRank(*a) < codePointRank(*b);
}

QByteArray entryName(const NativeChar* name)
{
    return QString::fromWCharArray(name).toUtf8();
}

bool ranShort()
{
    const DWORD error = GetLastError();
    return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY || error == ERROR_NO_SYSTEM_RESOURCES
           || error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_COMMITMENT_LIMIT;
}

BrevakControl::Error lastError(Doing doing)
{
    const DWORD error = GetLastError();
    if (ranShort())
        return BrevakControl::OutOfResources;
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
        return BrevakControl::DiskFull;
    switch (doing) {
    case Doing::OpeningFolder:
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY)
            return BrevakControl::FolderMissing;
        // Held by another program that shares nothing, as well as denied.
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
            return BrevakControl::FolderUnreadable;
        break;
    case Doing::MakingTarget:
    case Doing::PuttingInPlace:
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_WRITE_PROTECT
            || error == ERROR_PATH_NOT_FOUND)
            return BrevakControl::TargetUnwritable;
        break;
    case Doing::WritingTarget:
        break;
    }
    return BrevakControl::OtherError;
}

Handle openFile(const QString& path, Status* status)
{
    HANDLE h = CreateFileW(longPath(path).c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h != INVALID_HANDLE_VALUE && !statusOf(h, false, false, status)) {
        CloseHandle(h);
        return noHandle;
    }
    return ours(h);
}

Handle openFileIn(Handle folder, const NativeChar* name, Status* status)
{
    return ours(openIn(folder, name, FILE_READ_DATA, FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY, status));
}

qint64 readAt(Handle file, qint64 offset, unsigned char* buffer, qint64 len)
{
    qint64 done = 0;
    while (done < len) {
        OVERLAPPED at = {};
        at.Offset = DWORD(quint64(offset + done));
        at.OffsetHigh = DWORD(quint64(offset + done) >> 32);
        const DWORD want = DWORD(qMin<qint64>(len - done, 1 << 30));
        DWORD got = 0;
        if (!ReadFile(win(file), buffer + done, want, &got, &at))
            return GetLastError() == ERROR_HANDLE_EOF ? done : -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

namespace {

// Whether every handle open on the file shares its deletion.
bool mayBeDeleted(const std::wstring& path)
{
    HANDLE h = CreateFileW(path.c_str(), DELETE, shareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

// A file whose deletion is pending goes when its last handle closes, also
// when the process is killed: the nearest Windows has to an unnamed file.
bool setDeletedOnClose(HANDLE h, bool deleted)
{
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = deleted;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
}

}

Handle createBeside(const QString& target, NativeString* path)
{
    const std::wstring base = longPath(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = base + temporarySuffix().toStdWString();
        // Not shared while it is written, as QSaveFile keeps its own.
        HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES | DELETE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            setDeletedOnClose(h, true);  // should it fail, discard() still removes it
            *path = name;
            return ours(h);
        }
        if (GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    return noHandle;
}

bool writeAt(Handle file, quint64 offset, const char* data, qint64 len)
{
    qint64 done = 0;
    while (done < len) {
        OVERLAPPED at = {};
        at.Offset = DWORD(offset + quint64(done));
        at.OffsetHigh = DWORD((offset + quint64(done)) >> 32);
        const DWORD want = DWORD(qMin<qint64>(len - done, 1 << 30));
        DWORD written = 0;
        if (!WriteFile(win(file), data + done, want, &written, &at) || written == 0)
            return false;
        done += written;
    }
    return true;
}

Handle duplicate(Handle file)
{
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), win(file), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return noHandle;
    return ours(copy);
}

bool flushToDisk(Handle file)
{
    return FlushFileBuffers(win(file));
}

bool replace(Handle file, const NativeString& path, const QString& target)
{
    // The name first, while the file still goes when it is closed.
    std::wstring to;
    try {
        to = longPath(target);
    } catch (const std::bad_alloc&) {
        discard(file, path);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // for lastError()
        return false;
    }
    const bool kept = setDeletedOnClose(win(file), false);
    const DWORD keptError = GetLastError();
    CloseHandle(win(file));
    if (!kept) {
        SetLastError(keptError);  // for lastError()
        return false;
    }
    if (MoveFileExW(path.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    // Windows renames nothing onto a file that is open, whatever the
    // sharing of its handles; ReplaceFileW still replaces one whose handles
    // all share deletion (an upload's, for one), which go on reading the
    // old file. Asked only when it can: Wine's leaves a file of its own
    // behind when a handle does not share deletion.
    const DWORD error = GetLastError();
    if ((error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) && mayBeDeleted(to)
        && ReplaceFileW(to.c_str(), path.c_str(), nullptr,
                        REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr))
        return true;
    const DWORD failed = GetLastError();
    DeleteFileW(path.c_str());
    SetLastError(failed);  // for lastError()
    return false;
}

void discard(Handle file, const NativeString& path)
{
    CloseHandle(win(file));
    DeleteFileW(path.c_str());  // if its deletion was not pending already
}

QByteArray entryBytes(const QString& name)
{
    return name.toUtf8();
}

namespace {

// The system's time zone rules, as Windows keeps them, for one year at a
// time: where a zone's rules changed (the United States' in 2007), Windows
// keeps each period's, and a file's time is converted with those of its
// own year. Reading a year's rules takes registry reads (a fifth of a
// millisecond under Wine), so those read are kept until the system's zone
// changes; at most a bounded number of years, whatever the files' times.
class ZoneRules
{
public:
    // The zones are compared byte by byte, padding included.
    ZoneRules() { std::memset(&zone_, 0, sizeof zone_); }

    TIME_ZONE_INFORMATION forYear(WORD year)
    {
        DYNAMIC_TIME_ZONE_INFORMATION current;
        std::memset(&current, 0, sizeof current);
        GetDynamicTimeZoneInformation(&current);
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::memcmp(&current, &zone_, sizeof current) != 0 || years_.size() >= keptYears) {
            std::memcpy(&zone_, &current, sizeof current);
            years_.clear();
        }
        const auto kept = years_.find(year);
        if (kept != years_.end())
            return kept->second;
        TIME_ZONE_INFORMATION rules;
        // With daylight saving time turned off, or a zone the registry does
        // not name, the zone's current rules are all there is.
        if (zone_.DynamicDaylightTimeDisabled || !GetTimeZoneInformationForYear(year, &zone_, &rules))
            rules = currentRules(zone_);
        years_.emplace(year, rules);
        return rules;
    }

private:
    static constexpr std::size_t keptYears = 256;

    static TIME_ZONE_INFORMATION currentRules(const DYNAMIC_TIME_ZONE_INFORMATION& zone)
    {
        TIME_ZONE_INFORMATION rules;
        rules.Bias = zone.Bias;
        std::memcpy(rules.StandardName, zone.StandardName, sizeof rules.StandardName);
        rules.StandardDate = zone.StandardDate;
        rules.StandardBias = zone.StandardBias;
        std::memcpy(rules.DaylightName, zone.DaylightName, sizeof rules.DaylightName);
        rules.DaylightDate = zone.DaylightDate;
        rules.DaylightBias = zone.DaylightBias;
        return rules;
    }

    std::mutex mutex_;
    DYNAMIC_TIME_ZONE_INFORMATION zone_;
    std::map<WORD, TIME_ZONE_INFORMATION> years_;
};

ZoneRules zoneRules;

}

// By Windows' own rules for the system's zone at that instant, not the C
// runtime's localtime: that one takes its rules from TZ when it is set (a
// variable no Windows setting touches), else this year's for every year,
// an hour off for dates under other rules. FileTimeToLocalFileTime applies
// today's daylight saving time to every date; SystemTimeToTzSpecificLocalTimeEx
// would look up the year's rules itself, but Wine 8 lacks it.
bool localTime(qint64 seconds, std::tm* local)
{
    // FILETIME counts 100 ns steps since 1601, up to 2^63.
    constexpr qint64 from1601 = 11644473600LL;
    if (seconds < -from1601 || seconds > std::numeric_limits<qint64>::max() / 10000000 - from1601)
        return false;
    const quint64 steps = quint64(seconds + from1601) * 10000000;
    FILETIME utcFile;
    utcFile.dwLowDateTime = DWORD(steps);
    utcFile.dwHighDateTime = DWORD(steps >> 32);
    SYSTEMTIME utc;
    SYSTEMTIME there;
    if (!FileTimeToSystemTime(&utcFile, &utc))
        return false;
    TIME_ZONE_INFORMATION rules = zoneRules.forYear(utc.wYear);
    if (!SystemTimeToTzSpecificLocalTime(&rules, &utc, &there))
        return false;
    // Around New Year the local date may be of the other year, whose rules
    // are the ones that hold there.
    if (there.wYear != utc.wYear) {
        rules = zoneRules.forYear(there.wYear);
        if (!SystemTimeToTzSpecificLocalTime(&rules, &utc, &there))
            return false;
    }
    *local = std::tm();
    local->tm_year = there.wYear - 1900;
    local->tm_mon = there.wMonth - 1;
    local->tm_mday = there.wDay;
    local->tm_hour = there.wHour;
    local->tm_min = there.wMinute;
    local->tm_sec = there.wSecond;
    local->tm_wday = there.wDayOfWeek;
    local->tm_isdst = -1;
    return true;
}

int usableCores()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        return 0;
    int count = 0;
    for (; process; process &= process - 1)
        ++count;
    return count;
}

}
