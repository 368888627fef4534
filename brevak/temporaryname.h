#ifndef BREVAK_TEMPORARYNAME_H
#define BREVAK_TEMPORARYNAME_H

#include <QString>

// The names of the temporary files that archives are written into, where
// the system gives them names: the target's name, a full stop, six letters
// or digits, and ".partial". One shape on every system, so that what a
// killed call left can be told from anything else beside the target.

// A fresh ".XXXXXX.partial" to append to the target's path.
QString temporarySuffix();
// Whether `name` is such a temporary file's name for a target named
// `targetName` (both file names, without folders).
bool isTemporaryName(const QString& name, const QString& targetName);

#endif
