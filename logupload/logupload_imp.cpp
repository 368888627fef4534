#include "logupload_imp.h"

#include "request_transport.h"

#include <QNetworkAccessManager>

LogUploadImp::LogUploadImp()
    : networkManager(nullptr)
    , currentReply(nullptr)
    , archiveName(QStringLiteral("log_upload.zip"))
    , inactivityLimitMs(kUploadInactivityLimitMs)
{
}

LogUploadImp::~LogUploadImp()
{
    // Deleting the manager deletes every reply it still owns, currentReply
    // among them, so that pointer is not touched on its own.
    delete networkManager;
    networkManager = nullptr;
}

void LogUploadImp::SetUploadParams(const QString& accessKeyId,
                                   const QString& accessKeySecret,
                                   const QString& host)
{
    this->accessKeyId = accessKeyId;
    this->accessKeySecret = accessKeySecret;
    this->host = host;
}
