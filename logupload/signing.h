#ifndef LOGUPLOAD_SIGNING_H
#define LOGUPLOAD_SIGNING_H

#include <ctime>
#include <string>

// The two header values that authenticate an upload with the storage
// service's "OSS " scheme.

// The current UTC time as an HTTP Date header text (29 characters), e.g.
// "Tue, 05 Mar 2019 08:09:07 GMT".
std::string MakeGmtDate();

// The same text for a given broken-down UTC time; MakeGmtDate() reads the
// clock and calls this, so the format can be tested on fixed instants.
std::string FormatGmtDate(const std::tm& utc);

// The bucket that uploads go to unless the host names another.
extern const char kDefaultBucket[];

// "OSS " + accessKeyId + ":" + base64(HMAC-SHA1(accessKeySecret,
// verb "\n\n\n" date "\n" "/" bucket "/" objectName)). All texts are
// bytes (UTF-8 where they come from the host), used unescaped.
std::string MakeBucketAuthorization(const std::string& verb, const std::string& date,
                                    const std::string& bucket, const std::string& objectName,
                                    const std::string& accessKeyId, const std::string& accessKeySecret);

// The same for kDefaultBucket.
std::string MakeAuthorization(const std::string& verb, const std::string& date,
                              const std::string& objectName, const std::string& accessKeyId,
                              const std::string& accessKeySecret);

#endif
