#ifndef TESTS_COMMON_RAWTREE_H
#define TESTS_COMMON_RAWTREE_H

#include <QByteArray>
#include <QList>

// Files named by their raw bytes, in folders reached relative to their open
// parent, so that names that are not UTF-8 and paths of any length can be
// made and removed; Qt does neither.
namespace RawTree {

// Writes `content` to the file named by the last of `parts` below the
// folder `root`, making the folders the other parts name on the way. The
// file gets `mode`. False when anything fails.
bool writeFile(const QByteArray& root, const QList<QByteArray>& parts, const QByteArray& content,
               int mode = 0644);

// Removes `path` and everything below it, links not followed.
void remove(const QByteArray& path);

}

#endif
