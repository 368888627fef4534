#include "upload_url.h"

QUrl UploadUrl(const QString& host, const QString& objectName)
{
    const QByteArray path = QUrl::toPercentEncoding(objectName, "/");
    return QUrl(QString::fromUtf8("http://") + host + QString::fromUtf8("/") + QString::fromLatin1(path),
                QUrl::TolerantMode);
}
