#include "upload_url.h"

namespace {

bool HasScheme(const QString& host)
{
    return host.startsWith(QString::fromUtf8("http://"), Qt::CaseInsensitive)
        || host.startsWith(QString::fromUtf8("https://"), Qt::CaseInsensitive);
}

}

QUrl UploadUrl(const QString& host, const QString& objectName)
{
    const QString scheme = HasScheme(host) ? QString() : QString::fromUtf8("http://");
    const QByteArray path = QUrl::toPercentEncoding(objectName, "/");
    return QUrl(scheme + host + QString::fromUtf8("/") + QString::fromLatin1(path), QUrl::TolerantMode);
}
