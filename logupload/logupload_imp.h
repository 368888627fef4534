#ifndef LOGUPLOAD_LOGUPLOAD_IMP_H
#define LOGUPLOAD_LOGUPLOAD_IMP_H

#include "logupload.h"

class QNetworkAccessManager;
class QNetworkReply;

// The uploader that CreateInstance() hands out. Private to the library: the
// host only ever sees a LogUpload*.
class LogUploadImp : public LogUpload
{
    Q_OBJECT
public:
    LogUploadImp();
    ~LogUploadImp() override;

    void SetUploadParams(const QString& accessKeyId,
                         const QString& accessKeySecret,
                         const QString& host) override;
    bool ZipLogs() override;
    void UploadFile(const QString& objectName) override;

public slots:
    void OnHttpFinished();

public:
    // Read and written by the packing and upload code under these names.
    QNetworkAccessManager* networkManager;
    QNetworkReply* currentReply;
    QString accessKeyId;
    QString accessKeySecret;
    QString host;
    QString archiveName;
    // How long an upload may go without a byte sent or received: a minute.
    // Only the tests, which link these internals, make it shorter.
    int inactivityLimitMs;
};

#endif
