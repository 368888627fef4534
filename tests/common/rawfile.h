#ifndef TESTS_COMMON_RAWFILE_H
#define TESTS_COMMON_RAWFILE_H

#include <QByteArray>
#include <QList>

// A file named by raw bytes, below folders reached one by one relative to
// their open parent: names that are not UTF-8 and paths of any length,
// which Qt can neither make nor remove. It is removed, with the folders
// made on its way once they are empty, when the object goes away.
class RawFile
{
public:
    // The file named by the last of `parts`, below the folders the others
    // name, below `root`.
    RawFile(const QByteArray& root, const QList<QByteArray>& parts, const QByteArray& content);
    ~RawFile();
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    bool isValid() const { return valid_; }

private:
    QByteArray root_;
    QList<QByteArray> parts_;
    bool valid_ = false;
};

#endif
