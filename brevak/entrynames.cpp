#include "entrynames.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

QString entryNameBelow(const QString& file, const QString& baseDir)
{
    const QString path = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    if (!baseDir.isEmpty()) {
        QString base = QDir::cleanPath(QFileInfo(baseDir).absoluteFilePath());
        if (!base.endsWith('/'))
            base += '/';
        if (path.startsWith(base) && path.size() > base.size())
            return path.mid(base.size());
    }
    return QFileInfo(path).fileName();
}

bool isSafeEntryName(const QString& name)
{
    if (name.isEmpty() || name.startsWith('/') || name.contains('\\') || name.contains(QChar(0)))
        return false;
    const QStringList parts = name.split('/');
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}
