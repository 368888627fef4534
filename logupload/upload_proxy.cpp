#include "upload_proxy.h"

#include <QHostAddress>
#include <QPair>
#include <QRegularExpression>
#include <QStringList>

namespace {

bool IsOnThisMachine(const QString& host)
{
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QByteArray FirstSet(const std::function<QByteArray(const char*)>& getenv, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        const QByteArray value = getenv(name).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return QByteArray();
}

// A proxy that Qt finds suitable for no request: the upload then fails with
// ProxyNotFoundError.
QNetworkProxy UnusableProxy()
{
    QNetworkProxy proxy(QNetworkProxy::HttpProxy);
    proxy.setCapabilities(QNetworkProxy::Capabilities());
    return proxy;
}

bool NameMatches(QString host, QString entry)
{
    if (entry == QLatin1String("*"))
        return true;
    if (entry.startsWith(QLatin1String("*.")))
        entry.remove(0, 2);
    else if (entry.startsWith(QLatin1Char('.')))
        entry.remove(0, 1);
    while (entry.endsWith(QLatin1Char('.')))
        entry.chop(1);
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (entry.isEmpty())
        return false;
    return host == entry || host.endsWith(QLatin1Char('.') + entry);
}

}

bool NoProxyMatches(const QString& rawHost, int port, const QByteArray& noProxy)
{
    const QString host = rawHost.toLower();
    const QHostAddress hostAddress(host);
    const QStringList entries =
        QString::fromLatin1(noProxy).toLower().split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    for (QString entry : entries) {
        // A port at its end: host:port, or [address]:port for IPv6.
        int entryPort = -1;
        const QRegularExpressionMatch withPort =
            QRegularExpression(QStringLiteral("^(\\[[^\\]]*\\]|[^:]*):(\\d{1,5})$")).match(entry);
        if (withPort.hasMatch()) {
            entry = withPort.captured(1);
            entryPort = withPort.captured(2).toInt();
        }
        if (entry.startsWith(QLatin1Char('[')) && entry.endsWith(QLatin1Char(']')))
            entry = entry.mid(1, entry.size() - 2);
        if (entryPort >= 0 && entryPort != port)
            continue;
        if (!hostAddress.isNull()) {
            const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(entry);
            if (!subnet.first.isNull() && hostAddress.isInSubnet(subnet))
                return true;
            if (QHostAddress(entry) == hostAddress)
                return true;
            if (entry == QLatin1String("*"))
                return true;
            continue;
        }
        if (NameMatches(host, entry))
            return true;
    }
    return false;
}

QNetworkProxy ProxyFromEnvironment(const QUrl& target, const std::function<QByteArray(const char*)>& getenv)
{
    const bool https = target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const QByteArray value = https
        ? FirstSet(getenv, {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"})
        : FirstSet(getenv, {"http_proxy", "HTTP_PROXY"});
    if (value.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const int port = target.port(https ? 443 : 80);
    if (NoProxyMatches(target.host(), port, FirstSet(getenv, {"no_proxy", "NO_PROXY"})))
        return QNetworkProxy(QNetworkProxy::NoProxy);

    const QString text = QString::fromLatin1(value);
    const QUrl url(text.contains(QLatin1String("://")) ? text : QLatin1String("http://") + text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty())
        return UnusableProxy();
    QNetworkProxy proxy;
    if (scheme == QLatin1String("http"))
        proxy = QNetworkProxy(QNetworkProxy::HttpProxy, url.host(), quint16(url.port(8080)));
    else if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h"))
        proxy = QNetworkProxy(QNetworkProxy::Socks5Proxy, url.host(), quint16(url.port(1080)));
    else
        return UnusableProxy();
    if (!url.userName().isEmpty()) {
        proxy.setUser(url.userName(QUrl::FullyDecoded));
        proxy.setPassword(url.password(QUrl::FullyDecoded));
    }
    return proxy;
}

QList<QNetworkProxy> UploadProxyFactory::queryProxy(const QNetworkProxyQuery& query)
{
    if (IsOnThisMachine(query.url().host().toLower()))
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    if (!QNetworkProxyFactory::usesSystemConfiguration())
        return QNetworkProxyFactory::proxyForQuery(query);
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    // One proxy, or none: never a fallback to a direct connection, which
    // Qt adds after the system's proxy.
    const QList<QNetworkProxy> system = QNetworkProxyFactory::systemProxyForQuery(query);
    return {system.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : system.first()};
#else
    return {ProxyFromEnvironment(query.url(), [](const char* name) { return qgetenv(name); })};
#endif
}
