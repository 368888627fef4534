#include "bucket_name.h"

namespace {

bool IsLetterOrDigit(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

}

bool IsValidBucketName(const QString& bucket)
{
    if (bucket.size() < 3 || bucket.size() > 63)
        return false;
    if (!IsLetterOrDigit(bucket.front()) || !IsLetterOrDigit(bucket.back()))
        return false;
    for (const QChar c : bucket) {
        if (!IsLetterOrDigit(c) && c != QLatin1Char('-'))
            return false;
    }
    return true;
}
