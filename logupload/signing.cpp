#include "logupload/signing.h"

#include "logupload/crypto/base64.h"
#include "logupload/crypto/hmac_sha1.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace {
const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char kDateFormat[] = "%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT";
const char kScheme[] = "OSS ";

const unsigned char* Bytes(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}
} // namespace

const char kDefaultBucket[] = "kpl-logs";

std::string MakeGmtDate()
{
    // Zero-filled, so that a clock the runtime cannot break down still gives
    // in-range table indices rather than stack garbage.
    std::tm utc{};
#ifdef _WIN32
    const __time64_t now = _time64(nullptr);
    _gmtime64_s(&utc, &now);
#else
    const std::time_t now = std::time(nullptr);
    gmtime_r(&now, &utc);
#endif
    return FormatGmtDate(utc);
}

std::string FormatGmtDate(const std::tm& utc)
{
    char text[256];
    std::memset(text, 0, sizeof text);
    std::snprintf(text, sizeof text, kDateFormat, kDayNames[utc.tm_wday], utc.tm_mday,
                  kMonthNames[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string MakeAuthorization(const std::string& verb, const std::string& date,
                              const std::string& objectName, const std::string& accessKeyId,
                              const std::string& accessKeySecret)
{
    return MakeBucketAuthorization(verb, date, kDefaultBucket, objectName, accessKeyId, accessKeySecret);
}

std::string MakeBucketAuthorization(const std::string& verb, const std::string& date,
                                    const std::string& bucket, const std::string& objectName,
                                    const std::string& accessKeyId, const std::string& accessKeySecret)
{
    std::ostringstream text;
    text << verb << "\n\n\n" << date << "\n" << "/" << bucket << "/" << objectName;
    const std::string stringToSign = text.str();

    Sha1Context ctx;
    std::memset(&ctx, 0, sizeof ctx);
    HmacSha1Init(&ctx, Bytes(accessKeySecret), static_cast<int>(accessKeySecret.size()));
    HmacSha1Update(&ctx, Bytes(stringToSign), static_cast<int>(stringToSign.size()));
    unsigned char mac[20];
    HmacSha1Final(&ctx, mac);
    const std::string signature = Base64String(mac, sizeof mac);

    text.str(std::string());
    text << kScheme << accessKeyId << ":" << signature;
    return text.str();
}
