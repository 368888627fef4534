#ifndef BREVAK_CENTRALDIRECTORY_H
#define BREVAK_CENTRALDIRECTORY_H

#include <QByteArray>

#include <functional>
#include <string>
#include <vector>

// The central directory of an archive while it is written, one header per
// entry. An archive may hold hundreds of thousands, so the headers are kept
// in blocks of a fixed size: the directory takes about the room it fills,
// and it is never copied whole to grow.
class CentralDirectory
{
public:
    void add(const QByteArray& header);

    quint64 entries() const { return entries_; }
    quint64 size() const { return size_; }
    // Hands the blocks to `write` in order; false as soon as it returns false.
    bool writeTo(const std::function<bool(const char* data, qint64 len)>& write) const;

private:
    std::vector<std::string> blocks_;
    quint64 entries_ = 0;
    quint64 size_ = 0;
};

#endif
