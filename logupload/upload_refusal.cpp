#include "upload_refusal.h"

#include <QNetworkReply>

int RefusalErrorCode(UploadRefusal refusal)
{
    switch (refusal) {
    case UploadRefusal::None:
        return QNetworkReply::NoError;
    // Qt's "request not allowed" code: a request from a background thread
    // is not one the uploader takes.
    case UploadRefusal::OtherThread:
        return QNetworkReply::BackgroundRequestNotAllowedError;
    // What the service answers a key id it does not know (HTTP 403).
    case UploadRefusal::ControlInAccessKeyId:
        return QNetworkReply::ContentAccessDenied;
    // What Qt itself says of a scheme it has no handler for.
    case UploadRefusal::OtherScheme:
        return QNetworkReply::ProtocolUnknownError;
    // What the service answers a name it takes for no object (HTTP 400).
    case UploadRefusal::EmptyObjectName:
    case UploadRefusal::RewrittenObjectName:
    case UploadRefusal::BadBucket:
        return QNetworkReply::ProtocolInvalidOperationError;
    // Qt's code for an invalid host name: the setting names no server.
    case UploadRefusal::SpaceOrControl:
    case UploadRefusal::QueryOrFragment:
    case UploadRefusal::BadHostName:
    case UploadRefusal::BadPort:
    case UploadRefusal::BadPathPrefix:
        break;
    }
    return QNetworkReply::HostNotFoundError;
}
