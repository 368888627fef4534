// What the upload tests ask of the system, as Linux tells it.
#include "uploadsession.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

int openDescriptors(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    int count = 0;
    for (const QString& fd : QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t length = ::readlink(QFile::encodeName("/proc/self/fd/" + fd).constData(), target,
                                          sizeof target);
        const QByteArray link(target, length > 0 ? int(length) : 0);
        if (link == name || link == name + " (deleted)")
            ++count;
    }
    return count;
}

qint64 residentBytes()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}
