#include "upload_url.h"

#include "access_key_id.h"
#include "upload_host.h"

namespace {

// The request target that Qt's HTTP layer writes for a URL (HTTP/1 and 2
// alike): it resolves "." and ".." segments, drops the first of two leading
// slashes, and drops a segment of a dot and one more character (".b", "._")
// that is not the path's first and has more of the path after it
// ("/a/.b/c" goes out as "/a//c"; Qt 5.15 and 6.4 alike).
QByteArray RequestTarget(const QUrl& url)
{
    return url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveUserInfo | QUrl::RemoveFragment
                         | QUrl::FullyEncoded | QUrl::NormalizePathSegments);
}

QUrl UrlWithPath(const UploadHost& host, const QString& encodedPath)
{
    QUrl url;
    url.setScheme(host.scheme);
    url.setHost(host.name);
    url.setPort(host.port);
    url.setPath(encodedPath, QUrl::StrictMode);
    return url;
}

}

UploadTarget MakeUploadTarget(const QString& host, const QString& accessKeyId, const QString& objectName)
{
    UploadTarget target;
    if (!IsSendableAccessKeyId(accessKeyId)) {
        target.refusal = UploadRefusal::ControlInAccessKeyId;
        return target;
    }
    UploadHost parsed;
    target.refusal = ParseUploadHost(host, &parsed);
    if (target.refusal != UploadRefusal::None)
        return target;

    // The prefix must go out as QUrl holds it, whatever name follows. One
    // that Qt rewrites as soon as any name follows it ("/p/.q") is the host
    // setting's fault, not the name's.
    const QString basePath = UrlWithPath(parsed, parsed.pathPrefix + QLatin1Char('/')).path(QUrl::FullyEncoded);
    const QString probePath = basePath + QLatin1Char('x');
    const QUrl probe = UrlWithPath(parsed, probePath);
    if (!probe.isValid() || RequestTarget(probe) != probePath.toLatin1()) {
        target.refusal = UploadRefusal::BadPathPrefix;
        return target;
    }
    // An empty name would make the request one on the bucket itself.
    if (objectName.isEmpty()) {
        target.refusal = UploadRefusal::EmptyObjectName;
        return target;
    }
    const QString path = basePath + QString::fromLatin1(QUrl::toPercentEncoding(objectName, "/"));
    const QUrl url = UrlWithPath(parsed, path);
    if (!url.isValid() || RequestTarget(url) != path.toLatin1()) {
        target.refusal = UploadRefusal::RewrittenObjectName;
        return target;
    }
    target.url = url;
    return target;
}
