#include "upload_host.h"

#include <QHostAddress>
#include <QUrl>

#include <algorithm>
#include <cstring>

namespace {

bool IsAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsSchemeCharacter(QChar c)
{
    return IsAsciiLetter(c) || IsAsciiDigit(c) || c == QLatin1Char('+') || c == QLatin1Char('-')
           || c == QLatin1Char('.');
}

// The length of a leading "scheme://" (RFC 3986 spelling), 0 if none.
int SchemeLength(const QString& text)
{
    int end = 0;
    while (end < text.size() && IsSchemeCharacter(text[end]))
        ++end;
    return end > 0 && IsAsciiLetter(text[0]) && text.mid(end, 3) == QLatin1String("://") ? end + 3 : 0;
}

bool HasSpaceOrControl(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

bool IsDecimal(const QString& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), IsAsciiDigit);
}

// Whether the last label (after one trailing ".") is a number, in decimal or
// in hexadecimal after "0x": then Qt and the resolver read the whole name as
// an IPv4 address, in any of its old spellings.
bool EndsInNumber(const QString& name)
{
    QString last = name.endsWith(QLatin1Char('.')) ? name.left(name.size() - 1) : name;
    last = last.mid(last.lastIndexOf(QLatin1Char('.')) + 1);
    if (!last.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        return IsDecimal(last);
    return std::all_of(last.begin() + 2, last.end(),
                       [](QChar c) { return c.unicode() < 0x80 && IsHexDigit(char(c.unicode())); });
}

// Four decimal numbers from 0 to 255 without leading zeros, joined by ".".
bool IsDottedDecimal(const QString& name)
{
    const QStringList parts = name.split(QLatin1Char('.'));
    return parts.size() == 4 && std::all_of(parts.begin(), parts.end(), [](const QString& part) {
               return IsDecimal(part) && part.size() <= 3 && (part.size() == 1 || part[0] != QLatin1Char('0'))
                      && part.toInt() <= 255;
           });
}

// A host name as DNS spells one (letters, digits, "-", "_", "."; non-ASCII
// for an internationalized name), which QUrl also takes as one, or an IPv4
// address in dotted decimal. A name that ends in a number must be such an
// address: octal (0177.0.0.1), hexadecimal (0x7f.1), short (127.1) and
// all-digit (2130706433) spellings would reach another address than the one
// a reader sees, 010.0.0.1 going to 8.0.0.1.
bool IsHostName(const QString& name)
{
    if (EndsInNumber(name))
        return IsDottedDecimal(name);
    for (const QChar c : name) {
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != QLatin1Char('-') && c != QLatin1Char('_')
            && c != QLatin1Char('.') && c.unicode() < 0x80)
            return false;
    }
    if (name.isEmpty())
        return false;
    QUrl probe;
    probe.setHost(name, QUrl::StrictMode);
    // Qt maps an internationalized name first (full-width digits, "。" for
    // "."), and may read what that gives as an address.
    return probe.isValid() && !probe.host().isEmpty() && !EndsInNumber(probe.host());
}

bool IsIpv6Address(const QString& address)
{
    // A zone ("%eth0") would need an escape of its own in a URL.
    QHostAddress parsed;
    return !address.contains(QLatin1Char('%')) && parsed.setAddress(address)
           && parsed.protocol() == QAbstractSocket::IPv6Protocol;
}

// "PORT" of ":PORT": decimal digits only, 1 to 65535; -1 if not.
int ParsePort(const QString& text)
{
    for (const QChar c : text) {
        if (!IsAsciiDigit(c))
            return -1;
    }
    bool ok = false;
    const int port = text.toInt(&ok);
    return ok && port >= 1 && port <= 65535 ? port : -1;
}

// NAME[:PORT] or [IPV6][:PORT], without user information.
UploadRefusal ParseAuthority(const QString& authority, UploadHost* host)
{
    int portAt;
    if (authority.startsWith(QLatin1Char('['))) {
        const int close = authority.indexOf(QLatin1Char(']'));
        if (close < 0 || !IsIpv6Address(authority.mid(1, close - 1)))
            return UploadRefusal::BadHostName;
        host->name = authority.mid(1, close - 1);
        portAt = close + 1;
        if (portAt < authority.size() && authority[portAt] != QLatin1Char(':'))
            return UploadRefusal::BadPort;
    } else {
        portAt = authority.indexOf(QLatin1Char(':'));
        if (portAt < 0)
            portAt = authority.size();
        host->name = authority.left(portAt);
        if (!IsHostName(host->name))
            return UploadRefusal::BadHostName;
    }
    if (portAt < authority.size()) {
        host->port = ParsePort(authority.mid(portAt + 1));
        if (host->port < 0)
            return UploadRefusal::BadPort;
    }
    return UploadRefusal::None;
}

// The path as URL text: escapes must be whole; what a URL path can't hold
// as it is (non-ASCII, quotes, brackets...) is percent-encoded, as UTF-8.
// By hand: Qt 6's QUrl::toPercentEncoding encodes "%" whatever it is told.
bool EncodePathPrefix(const QString& path, QString* encoded)
{
    static const char kHex[] = "0123456789ABCDEF";
    static const char kKept[] = "-._~!$&'()*+,;=:@/%"; // with letters and digits
    const QByteArray bytes = path.toUtf8();
    QByteArray text;
    for (int i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '%' && (i + 2 >= bytes.size() || !IsHexDigit(bytes[i + 1]) || !IsHexDigit(bytes[i + 2])))
            return false;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::memchr(kKept, c, sizeof kKept - 1)) {
            text += c;
        } else {
            text += '%';
            text += kHex[uchar(c) >> 4];
            text += kHex[uchar(c) & 15];
        }
    }
    *encoded = QString::fromLatin1(text);
    return true;
}

}

UploadRefusal ParseUploadHost(const QString& setting, UploadHost* host)
{
    QString rest = setting.trimmed();
    const int schemeLength = SchemeLength(rest);
    if (schemeLength > 0) {
        host->scheme = rest.left(schemeLength - 3).toLower();
        if (host->scheme != QLatin1String("http") && host->scheme != QLatin1String("https"))
            return UploadRefusal::OtherScheme;
        rest = rest.mid(schemeLength);
    }
    if (HasSpaceOrControl(rest))
        return UploadRefusal::SpaceOrControl;
    if (rest.contains(QLatin1Char('?')) || rest.contains(QLatin1Char('#')))
        return UploadRefusal::QueryOrFragment;

    int pathAt = rest.indexOf(QLatin1Char('/'));
    if (pathAt < 0)
        pathAt = rest.size();
    QString authority = rest.left(pathAt);
    // User information is accepted but never sent: Qt would hand it to any
    // server that asks for HTTP authentication.
    authority = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
    const UploadRefusal refusal = ParseAuthority(authority, host);
    if (refusal != UploadRefusal::None)
        return refusal;

    QString path = rest.mid(pathAt);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return EncodePathPrefix(path, &host->pathPrefix) ? UploadRefusal::None : UploadRefusal::BadPathPrefix;
}
