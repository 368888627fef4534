#include "upload_answer.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// What Qt's HTTP layer reports a finished answer of this status with.
QNetworkReply::NetworkError ErrorForStatus(int status)
{
    if (status >= 200 && status <= 299)
        return QNetworkReply::NoError;
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        // Qt's own codes for the other 4xx and 5xx; and 1xx and 3xx, which Qt
        // lets through as NoError though nothing was stored (a redirect is
        // never followed), count as an unexpected answer too.
        return status > 500 ? QNetworkReply::UnknownServerError : QNetworkReply::UnknownContentError;
    }
}

}

void DiscardAnswerBody(QNetworkReply* reply)
{
    // Without a read buffer size Qt's HTTP thread reads the answer as fast as
    // it comes, however far this thread lags behind. The size reaches that
    // thread only once the request runs there, which either signal tells.
    const auto limitReading = [reply] {
        if (reply->readBufferSize() == 0)
            reply->setReadBufferSize(kAnswerBodyLimit);
    };
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, limitReading);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, limitReading);
    auto dropBody = [reply, taken = qint64(0), aborting = false]() mutable {
        char piece[16 * 1024];
        for (qint64 got; (got = reply->read(piece, sizeof piece)) > 0;)
            taken += got;
        // Queued: aborting finishes the reply, and a slot of finished() may
        // delete it, which must not happen while it emits readyRead.
        if (taken > kAnswerBodyLimit && !aborting) {
            aborting = true;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, dropBody);
}

int UploadOutcome(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? ErrorForStatus(status.toInt()) : reply.error();
}

bool EndedAtInterimAnswer(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && status.toInt() >= 100 && status.toInt() <= 199;
}
