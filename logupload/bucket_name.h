#ifndef LOGUPLOAD_BUCKET_NAME_H
#define LOGUPLOAD_BUCKET_NAME_H

#include <QString>

// Whether a bucket name is one the service can have: 3 to 63 lower-case
// letters, digits and hyphens, starting and ending with a letter or digit.
// It goes into the string to sign as it stands, and is usually also the
// first label of the host name, so nothing else is let through.
bool IsValidBucketName(const QString& bucket);

#endif
