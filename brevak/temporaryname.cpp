/*
 * Makes the random suffix and recognises names that carry it, both from randomLength and
 * partialEnding, so that the two stay in step.
 */
#include "temporaryname.h"

#include <QRandomGenerator>

namespace {

constexpr int randomLength = 6;
const char partialEnding[] = ".partial";

bool isLetterOrDigit(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
           || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

}

QString temporarySuffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString suffix(QLatin1Char('.'));
    // sizeof counts the closing NUL too; less one, the index runs from 0 to 61.
    for (int i = 0; i < randomLength; ++i)
        suffix += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    return suffix + QLatin1String(partialEnding);
}

bool isTemporaryName(const QString& name, const QString& targetName)
{
    const QString ending = QLatin1String(partialEnding);
    // For "a.zip" the size must be 5 + 1 + 6 + 8 = 20; tested first, it keeps the indexes used
    // below in range.
    if (name.size() != targetName.size() + 1 + randomLength + ending.size() || !name.startsWith(targetName)
        || !name.endsWith(ending) || name[targetName.size()] != QLatin1Char('.'))
        return false;
    for (int i = 0; i < randomLength; ++i) {
        if (!isLetterOrDigit(name[targetName.size() + 1 + i]))
            return false;
    }
    return true;
}
