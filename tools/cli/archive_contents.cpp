// Reads no more of a zip archive than its end records and central
// directories: enough to count entries, with every offset and length checked
// against the file, since another program may have put anything there.
#include "archive_contents.h"

#include <QFile>

#include <functional>

namespace {

// Le reads the lowest byte first, so 0x06054b50 stands for the bytes 50 4b 05 06 in the file.
constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kZip64LocatorSignature = 0x07064b50;
constexpr quint32 kZip64EndSignature = 0x06064b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kLocalSignature = 0x04034b50;
// The record sizes here cover the fixed parts only. Names, extra fields and comments come on top,
// with lengths taken from the record itself.
constexpr qint64 kEndSize = 22;
constexpr qint64 kMaxCommentSize = 0xFFFF;
constexpr qint64 kLocatorSize = 20;
constexpr qint64 kZip64EndSize = 56;
constexpr qint64 kCentralSize = 46;
constexpr qint64 kLocalSize = 30;
constexpr quint16 kZip64Tag = 0x0001;
constexpr quint16 kStored = 0;
// What the central directory is read in: one record with the longest name,
// extra field and comment fits.
constexpr qint64 kWindowSize = 1 << 20;

// This gives both the order of the result and, with ".zip" added, the entry names looked for.
// ReadArchiveContents repeats the count 3 in its arrays and loops, so they must change together.
const char* const kFolders[] = {"log", "database", "dump"};

// Builds a little-endian number from its highest byte down: 2c 01 at width 2 gives 0x01, then
// 0x012c, which is 300. The caller must have made sure that at + width lies within the bytes, and
// width is at most 8.
quint64 Le(const QByteArray& bytes, qint64 at, int width)
{
    quint64 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(int(at) + i));
    return value;
}

// One archive: a whole file, or a folder archive stored inside another.
// Offsets are the archive's own, from its first byte.
class ZipSpan
{
public:
    ZipSpan(QFile* file, qint64 start, qint64 size)
        : file_(file), start_(start), size_(size)
    {
    }

    qint64 size() const { return size_; }

    // Exactly `length` bytes at `at`, all inside the span.
    bool read(qint64 at, qint64 length, QByteArray* bytes) const
    {
        // The length is compared with what remains after `at`, since at + length could overflow on
        // values from the file. In a span of 100 bytes, 20 bytes at 90 are refused because only 10
        // remain. Seeking each time lets several spans share one QFile.
        if (at < 0 || length < 0 || at > size_ || length > size_ - at || !file_->seek(start_ + at))
            return false;
        *bytes = file_->read(length);
        return bytes->size() == length;
    }

private:
    // Borrowed, not owned: the file must stay open for as long as the span is used.
    QFile* file_;
    qint64 start_;
    qint64 size_;
};

struct Entry {
    QByteArray name;
    quint16 method = 0;
    quint64 compressedSize = 0;
    quint64 size = 0;
    quint64 localOffset = 0;
};

// Holds the values just as the archive states them; ForEachEntry checks them against the span
// before using them.
struct Directory {
    quint64 entries = 0;
    quint64 offset = 0;
    quint64 size = 0;
};

bool Fail(QString* error, const QString& why)
{
    *error = why;
    return false;
}

// The central directory's place and count, from the end record (the ZIP64
// one when a locator precedes it).
bool FindDirectory(const ZipSpan& zip, Directory* directory, QString* error)
{
    const qint64 tailSize = qMin(zip.size(), kEndSize + kMaxCommentSize);
    QByteArray tail;
    if (tailSize < kEndSize || !zip.read(zip.size() - tailSize, tailSize, &tail))
        return Fail(error, QStringLiteral("too short for a zip archive"));
    qint64 end = -1;
    // The search runs backwards, and a signature counts only if its comment length reaches exactly
    // to the end of the span, so the same four bytes inside a comment rarely mislead it. In a
    // 1000-byte archive with a 5-byte comment the record is found at 973, as 1000 - 22 - 973 = 5.
    for (qint64 at = tailSize - kEndSize; at >= 0; --at) {
        if (Le(tail, at, 4) == kEndSignature && qint64(Le(tail, at + 20, 2)) == tailSize - kEndSize - at) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return Fail(error, QStringLiteral("no end of central directory record"));
    directory->entries = Le(tail, end + 10, 2);
    directory->size = Le(tail, end + 12, 4);
    directory->offset = Le(tail, end + 16, 4);

    const qint64 endOffset = zip.size() - tailSize + end;
    QByteArray locator;
    // The locator, if there is one, sits directly before the end record. Without it the values
    // already read stand, and that is a success.
    if (endOffset < kLocatorSize || !zip.read(endOffset - kLocatorSize, kLocatorSize, &locator)
        || Le(locator, 0, 4) != kZip64LocatorSignature)
        return true;
    QByteArray record;
    // Clamping the 64-bit offset to the span's size keeps the cast from turning negative. A
    // clamped offset still fails, because 56 bytes can't be read from the very end.
    if (!zip.read(qint64(qMin<quint64>(Le(locator, 8, 8), quint64(zip.size()))), kZip64EndSize, &record)
        || Le(record, 0, 4) != kZip64EndSignature)
        return Fail(error, QStringLiteral("a ZIP64 locator without its end record"));
    directory->entries = Le(record, 32, 8);
    directory->size = Le(record, 40, 8);
    directory->offset = Le(record, 48, 8);
    return true;
}

// The ZIP64 field's values stand in for the fields that hold all ones, in
// this order.
bool TakeZip64Field(const QByteArray& extra, Entry* entry)
{
    // The extra field is a run of blocks, each a 2-byte tag, a 2-byte length and that many bytes
    // of data. Blocks with other tags are skipped.
    for (int at = 0; at + 4 <= extra.size();) {
        const int tag = int(Le(extra, at, 2));
        const int length = int(Le(extra, at + 2, 2));
        if (at + 4 + length > extra.size())
            return false;
        if (tag == kZip64Tag) {
            int field = at + 4;
            // Only values that are all ones have 8 bytes here, packed without gaps. If just
            // localOffset is all ones, the block's first 8 bytes are the offset, not the size.
            for (quint64* value : {&entry->size, &entry->compressedSize, &entry->localOffset}) {
                if (*value != 0xFFFFFFFF)
                    continue;
                if (field + 8 > at + 4 + length)
                    return false;
                *value = Le(extra, field, 8);
                field += 8;
            }
            return true;
        }
        at += 4 + length;
    }
    // Without a ZIP64 block, a value of all ones has nothing to replace it, so the entry is
    // refused.
    return entry->size != 0xFFFFFFFF && entry->compressedSize != 0xFFFFFFFF && entry->localOffset != 0xFFFFFFFF;
}

// Calls `take` with each entry of the central directory, in order.
bool ForEachEntry(const ZipSpan& zip, const std::function<void(const Entry&)>& take, QString* error)
{
    // `take` may already have been called for earlier entries when a later record turns out
    // broken, so callers must drop what they gathered if this returns false.
    Directory directory;
    if (!FindDirectory(zip, &directory, error))
        return false;
    const quint64 zipSize = quint64(zip.size());
    // The order matters: the subtraction can't wrap once the offset is known to fit. The count is
    // bounded by the smallest possible record, so a directory of 460 bytes may claim 10 entries at
    // most. After this the casts to qint64 keep their values.
    if (directory.offset > zipSize || directory.size > zipSize - directory.offset
        || directory.entries > directory.size / quint64(kCentralSize))
        return Fail(error, QStringLiteral("its central directory lies outside the file"));
    const qint64 last = qint64(directory.offset + directory.size);
    qint64 at = qint64(directory.offset);
    QByteArray window;
    qint64 windowStart = at;
    // The bytes [at, at + length) from the window, read anew when they are
    // not all in it.
    const auto bytesAt = [&](qint64 length, qint64* inWindow) {
        if (at + length > last)
            return false;
        if (at < windowStart || at + length > windowStart + window.size()) {
            windowStart = at;
            if (!zip.read(at, qMin(qMax(length, kWindowSize), last - at), &window))
                return false;
        }
        *inWindow = at - windowStart;
        return true;
    };
    for (quint64 i = 0; i < directory.entries; ++i) {
        qint64 record = 0;
        // The fixed part is fetched first because it holds the lengths that tell how long the
        // whole record is.
        if (!bytesAt(kCentralSize, &record) || Le(window, record, 4) != kCentralSignature)
            return Fail(error, QStringLiteral("a broken central directory record"));
        Entry entry;
        entry.method = quint16(Le(window, record + 10, 2));
        entry.compressedSize = Le(window, record + 20, 4);
        entry.size = Le(window, record + 24, 4);
        const qint64 nameSize = qint64(Le(window, record + 28, 2));
        const qint64 extraSize = qint64(Le(window, record + 30, 2));
        const qint64 commentSize = qint64(Le(window, record + 32, 2));
        entry.localOffset = Le(window, record + 42, 4);
        const qint64 recordSize = kCentralSize + nameSize + extraSize + commentSize;
        // The fixed part may fit in the window where the whole record does not. The window is then
        // read anew from `at` and `record` becomes 0, so the name and extra field must be taken
        // after this call, with the new position.
        if (!bytesAt(recordSize, &record))
            return Fail(error, QStringLiteral("a central directory record past its end"));
        entry.name = window.mid(int(record + kCentralSize), int(nameSize));
        if (!TakeZip64Field(window.mid(int(record + kCentralSize + nameSize), int(extraSize)), &entry))
            return Fail(error, QStringLiteral("a broken ZIP64 field"));
        take(entry);
        at += recordSize;
    }
    return true;
}

// Where a stored entry's data lies: after its local header.
bool StoredData(const ZipSpan& zip, const Entry& entry, qint64* start, QString* error)
{
    QByteArray local;
    // Only a stored entry can be read in place as an archive of its own; a compressed one would
    // have to be unpacked first.
    if (entry.method != kStored || entry.localOffset > quint64(zip.size())
        || !zip.read(qint64(entry.localOffset), kLocalSize, &local) || Le(local, 0, 4) != kLocalSignature)
        return Fail(error, QString::fromUtf8(entry.name) + " is not a stored entry");
    *start = qint64(entry.localOffset) + kLocalSize + qint64(Le(local, 26, 2)) + qint64(Le(local, 28, 2));
    // The start comes from the local header's own name and extra lengths, which may differ from
    // those in the central directory. With a header at 0, a 7-byte name and no extra field, the
    // data starts at 30 + 7 = 37.
    if (*start > zip.size() || entry.compressedSize > quint64(zip.size() - *start))
        return Fail(error, QString::fromUtf8(entry.name) + " lies outside the file");
    return true;
}

bool CountFolder(QFile* file, const ZipSpan& outer, const Entry& entry, FolderSummary* folder, QString* error)
{
    qint64 start = 0;
    if (!StoredData(outer, entry, &start, error))
        return false;
    // Offsets inside the folder archive count from its own first byte, which this span translates.
    // StoredData has checked that its bytes fit in the outer one.
    const ZipSpan inner(file, start, qint64(entry.compressedSize));
    QString why;
    const bool read = ForEachEntry(inner, [folder](const Entry& e) {
        // A name ending in a slash is a folder's own entry, so it adds neither a file nor bytes.
        if (e.name.endsWith('/'))
            return;
        ++folder->files;
        folder->bytes += qint64(e.size);
    }, &why);
    if (!read)
        return Fail(error, QString::fromUtf8(entry.name) + ": " + why);
    folder->present = true;
    return true;
}

}

// Works in two passes: it lists the outer archive to find the folder archives, then counts each
// one found. If a folder fails, the list may already hold the ones before it, so use it only when
// this returns true.
bool ReadArchiveContents(const QString& path, QList<FolderSummary>* folders, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(error, file.errorString());
    const ZipSpan outer(&file, 0, file.size());
    // The first entry of each folder archive's name.
    Entry found[3];
    bool seen[3] = {false, false, false};
    const bool listed = ForEachEntry(outer, [&](const Entry& e) {
        for (int i = 0; i < 3; ++i) {
            if (!seen[i] && e.name == QByteArray(kFolders[i]) + ".zip") {
                found[i] = e;
                seen[i] = true;
            }
        }
    }, error);
    if (!listed)
        return false;
    folders->clear();
    for (int i = 0; i < 3; ++i) {
        // A folder whose archive is not there still gets its summary, with `present` false and
        // zero counts, so a successful call yields one for every name in kFolders.
        FolderSummary folder;
        folder.name = QString::fromLatin1(kFolders[i]);
        if (seen[i] && !CountFolder(&file, outer, found[i], &folder, error))
            return false;
        *folders << folder;
    }
    return true;
}
