#ifndef LOGUPLOAD_UPLOAD_PROXY_H
#define LOGUPLOAD_UPLOAD_PROXY_H

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>

#include <functional>

// Which proxy an upload goes through, by one rule on every Qt version and
// platform, set on the library's own network manager:
// - A target on this machine (localhost, a name under .localhost, a
//   loopback address) is always reached directly, as Qt does by default.
// - When the application changed Qt's proxy settings (setApplicationProxy,
//   setApplicationProxyFactory, or setUseSystemConfiguration(false)), what
//   those settings give for the request.
// - Otherwise the system's settings: on Windows and macOS those Qt reads
//   from the system; elsewhere the environment (ProxyFromEnvironment), read
//   by the library itself, because Qt 5.15 reads only the lower-case
//   variables and Qt 6 also the upper-case ones and the desktop's settings,
//   so that the same environment sent the signed request to a proxy on one
//   build and directly on the other.
class UploadProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;
};

// What the environment says for a request to target, each variable read
// through getenv:
// - https: https_proxy, else HTTPS_PROXY, else the http variables (as both
//   Qt versions fall back to them); http: http_proxy, else HTTP_PROXY. An
//   empty variable counts as unset.
// - The value is a URL: http:// (or no scheme) is an HTTP proxy, port 8080
//   when none is given, socks5:// or socks5h:// a SOCKS5 proxy (port 1080);
//   a user and password in it are the proxy's credentials. A value of any
//   other scheme or that does not parse gives a proxy that Qt can use for
//   nothing, so the upload fails (ProxyNotFoundError) rather than going
//   around a proxy that the user meant to be used.
// - no_proxy, else NO_PROXY, lists the targets reached directly (see
//   NoProxyMatches).
QNetworkProxy ProxyFromEnvironment(const QUrl& target, const std::function<QByteArray(const char*)>& getenv);

// Whether host (a name as QUrl gives it, or an address) matches the
// no_proxy list: entries separated by commas or whitespace, case ignored;
// "*" matches every host; a name matches itself and every name under it,
// with or without a leading "." or "*."; an address matches itself, and an
// address in an entry such as 192.0.2.0/24 or fd00::/8 every address in it.
// A port after an entry (host:port, [v6]:port) limits it to that port.
bool NoProxyMatches(const QString& host, int port, const QByteArray& noProxy);

#endif
