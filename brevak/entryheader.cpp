#include "entryheader.h"

#include "platform.h"

#include <QtEndian>

#include <limits>

namespace {

// Zip's MS-DOS date and time, in local time as other zip tools write it;
// 2-second steps, from 1980 on.
quint32 dosDateTime(qint64 t)
{
    std::tm tm;
    if (!platform::localTime(t, &tm) || tm.tm_year < 80)
        return (1u << 21) | (1u << 16);  // 1980-01-01 00:00
    if (tm.tm_year > 80 + 127)  // the last time there is: 2107-12-31 23:59:58
        return 127u << 25 | 12u << 21 | 31u << 16 | 23u << 11 | 59u << 5 | 29u;
    return quint32(tm.tm_year - 80) << 25 | quint32(tm.tm_mon + 1) << 21 | quint32(tm.tm_mday) << 16
           | quint32(tm.tm_hour) << 11 | quint32(tm.tm_min) << 5 | quint32(tm.tm_sec / 2);
}

// The "UT" extra field with the modification time only; the same in the
// local and the central header. Readers take its time as an unsigned
// 32-bit count, as Info-ZIP writes it: up to 2106, and nothing before
// 1970, which 7-Zip would read as a time after 2038.
QByteArray extendedTimestamp(qint64 t)
{
    if (t < 0 || t > qint64(std::numeric_limits<quint32>::max()))
        return QByteArray();
    char field[9];
    qToLittleEndian<quint16>(0x5455, field);
    qToLittleEndian<quint16>(5, field + 2);
    field[4] = 1;  // modification time present
    qToLittleEndian<quint32>(quint32(t), field + 5);
    return QByteArray(field, sizeof field);
}

constexpr quint32 msdosReadOnly = 0x01;
constexpr quint32 msdosFolder = 0x10;
constexpr quint32 ownerMayWrite = 0200;

quint32 externalAttributes(bool isFolder, quint32 mode)
{
    quint32 msdos = isFolder ? msdosFolder : 0;
    if (!isFolder && !(mode & ownerMayWrite))
        msdos |= msdosReadOnly;  // as Windows tools restore a file without write permission
    return mode << 16 | msdos;
}

// libzip refuses a whole archive in which a name flagged UTF-8 holds a
// control character other than tab, line feed and carriage return, though
// UTF-8 allows them. Such a name goes in unflagged, as the bytes it is.
bool hasControlCharacter(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return true;
    }
    return false;
}

// Below this the sizes are sure to fit 32 bits, even when deflate grows
// incompressible data a little.
constexpr qint64 zip64Threshold = 0xF0000000LL;

}

bool isValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned c = *p++;
        int more;
        unsigned min;
        if (c < 0x80)
            continue;
        if ((c & 0xE0) == 0xC0) { more = 1; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { more = 2; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { more = 3; min = 0x10000; }
        else return false;
        if (end - p < more)
            return false;
        unsigned code = c & (0x3F >> more);
        for (int i = 0; i < more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = code << 6 | (p[i] & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += more;
    }
    return true;
}

EntryHeader makeEntryHeader(const QByteArray& name, bool isFolder, qint64 modified, quint32 mode,
                            qint64 size)
{
    EntryHeader h;
    h.name = isFolder ? name + '/' : name;
    h.utf8 = isValidUtf8(h.name) && !hasControlCharacter(h.name);
    h.dosTime = dosDateTime(modified);
    h.externalAttributes = externalAttributes(isFolder, mode);
    h.extra = extendedTimestamp(modified);
    h.zip64 = size >= zip64Threshold;
    return h;
}
