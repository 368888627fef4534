#include "upload_answer.h"

#include "server_name.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#endif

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

// What a reply through a proxy that ended without an answer is reported
// with. Qt's HTTP layer (5.15 and 6.4) gives a proxy's failures the codes of
// the server's, or UnknownNetworkError for a refused tunnel.
int ProxyFailureCode(const QNetworkReply& reply, const UploadWatch& watch)
{
    const QNetworkReply::NetworkError error = reply.error();
    // The proxy's is the only connection, and its name the only one looked up.
    if (error == QNetworkReply::ConnectionRefusedError)
        return QNetworkReply::ProxyConnectionRefusedError;
    if (error == QNetworkReply::HostNotFoundError)
        return QNetworkReply::ProxyNotFoundError;
    // Before the tunnel to an https:// server is up, only the proxy talks.
    const bool tunnel = reply.url().scheme() == QLatin1String("https");
    if (tunnel && !watch.encrypted()) {
        if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
            return QNetworkReply::ProxyTimeoutError;
        if (error == QNetworkReply::UnknownNetworkError || error == QNetworkReply::RemoteHostClosedError)
            return QNetworkReply::ProxyConnectionRefusedError;
    }
    return error;
}

}

void UploadWatch::Attach(QNetworkReply* reply, qint64 bodySize, bool viaProxy)
{
    new UploadWatch(reply, bodySize, viaProxy);
}

const UploadWatch* UploadWatch::Of(const QNetworkReply& reply)
{
    return reply.findChild<UploadWatch*>(QString(), Qt::FindDirectChildrenOnly);
}

UploadWatch::UploadWatch(QNetworkReply* reply, qint64 bodySize, bool viaProxy)
    : QObject(reply)
    , reply_(reply)
    , bodySize_(bodySize)
    , viaProxy_(viaProxy)
{
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
        sent_ = sent;
        limitReading();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, &UploadWatch::headCame);
    connect(reply, &QNetworkReply::readyRead, this, &UploadWatch::dropBody);
#if QT_CONFIG(ssl)
    // Qt's HTTP thread waits for this slot before it sends the request, so
    // an abort here keeps every byte of it from a server of another name.
    connect(reply, &QNetworkReply::encrypted, this, &UploadWatch::checkServerName);
#endif
}

bool UploadWatch::answeredBeforeWholeBody() const
{
    return (sentAtAnswer_ >= 0 ? sentAtAnswer_ : sent_) < bodySize_;
}

void UploadWatch::limitReading()
{
    // Without a read buffer size Qt's HTTP thread reads the answer as fast as
    // it comes, however far this thread lags behind. The size reaches that
    // thread only once the request runs there, which either signal tells.
    if (reply_->readBufferSize() == 0)
        reply_->setReadBufferSize(kAnswerBodyLimit);
}

void UploadWatch::headCame()
{
    limitReading();
    if (!reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return;
    // Qt tells of the body it has taken in order with the answer, so this is
    // how much had gone out when the answer came.
    sentAtAnswer_ = sent_;
    // Qt's HTTP layer reports an error status once the whole answer is in,
    // a moment after its head; an abort in between makes Qt 5 report a
    // second error, with a warning on stderr. So a short error body that
    // the head announces is let come, as long as each piece of it that
    // arrives completes it; the first piece that does not ends the wait.
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (status >= 400 && length.isValid() && length.toLongLong() <= kAnswerBodyLimit) {
        expectedBody_ = length.toLongLong();
        dropBody();
        return;
    }
    // The status decides, so the answer's body is not waited for: a server
    // may trickle it for as long as it likes.
    abortSoon();
}

void UploadWatch::dropBody()
{
    char piece[16 * 1024];
    for (qint64 got; (got = reply_->read(piece, sizeof piece)) > 0;) {
        if (answerStart_.size() < kAnswerStartKept)
            answerStart_.append(piece, int(qMin<qint64>(got, kAnswerStartKept - answerStart_.size())));
        bodyTaken_ += got;
    }
    if (bodyTaken_ > kAnswerBodyLimit || (expectedBody_ >= 0 && bodyTaken_ > 0 && bodyTaken_ < expectedBody_))
        abortSoon();
}

void UploadWatch::abortSoon()
{
    if (aborting_)
        return;
    aborting_ = true;
    // Queued: aborting finishes the reply, which must not happen while it
    // emits a signal. By then a whole answer has finished the reply, and
    // its connection is kept; only one whose body is still coming is cut.
    QPointer<QNetworkReply> reply(reply_);
    QMetaObject::invokeMethod(
        reply_,
        [reply] {
            // A reply that already has its error is about to finish by
            // itself; aborting it then only makes Qt warn on stderr of a
            // second error, which a command-line host passes on.
            if (reply && reply->isRunning() && reply->error() == QNetworkReply::NoError)
                reply->abort();
        },
        Qt::QueuedConnection);
}

void UploadWatch::checkServerName()
{
#if QT_CONFIG(ssl)
    encrypted_ = true;
    const QString host = reply_->url().host(QUrl::FullyEncoded);
    if (CertificateNamesHost(reply_->sslConfiguration().peerCertificate(), host))
        return;
    refusedServerName_ = true;
    reply_->abort();
#endif
}

int UploadOutcome(const QNetworkReply& reply)
{
    const UploadWatch* watch = UploadWatch::Of(reply);
    if (watch && watch->refusedServerName())
        return QNetworkReply::SslHandshakeFailedError;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (watch && watch->viaProxy())
            return ProxyFailureCode(reply, *watch);
        return reply.error();
    }
    const QNetworkReply::NetworkError code = ErrorForStatus(status.toInt());
    if (code == QNetworkReply::NoError && watch && watch->answeredBeforeWholeBody())
        return QNetworkReply::ProtocolFailure;
    return code;
}

bool EndedAtInterimAnswer(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && status.toInt() >= 100 && status.toInt() <= 199;
}
