// Windows: every name is Unicode, which Qt's walk takes whole.
#include "packed_files.h"

#include <QDirIterator>
#include <QFileInfo>

PackedFiles CountPackedFiles(const QString& folder)
{
    PackedFiles count;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count.files;
        count.bytes += it.fileInfo().size();
    }
    return count;
}
