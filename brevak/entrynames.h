#ifndef BREVAK_ENTRYNAMES_H
#define BREVAK_ENTRYNAMES_H

#include <QString>

// The entry name of `file` in an archive of files gathered from `baseDir`:
// its path below baseDir with "/" separators, or its bare file name when it
// does not lie below baseDir (or baseDir is empty). Paths are compared as
// written, made absolute and cleaned, without resolving links.
QString entryNameBelow(const QString& file, const QString& baseDir);

// A name an archive may hold without letting an unpacker write outside its
// target folder: relative, and no empty, "." or ".." part.
bool isSafeEntryName(const QString& name);

#endif
