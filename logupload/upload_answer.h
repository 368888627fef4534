#ifndef LOGUPLOAD_UPLOAD_ANSWER_H
#define LOGUPLOAD_UPLOAD_ANSWER_H

#include <QByteArray>
#include <QObject>
#include <QtGlobal>

class QNetworkReply;

// How much of an answer's body is read before the reply is aborted. The
// outcome rests on the status line alone; the service's answers to a PUT
// are a few hundred bytes of XML.
constexpr qint64 kAnswerBodyLimit = 64 * 1024;
// How much of an error answer's body is kept for the service's error code,
// which its first few lines carry.
constexpr int kAnswerStartKept = 4 * 1024;

// What the upload learns while its reply runs, kept on the reply (as its
// child) for the moment it finishes:
// - how much of the body Qt's HTTP layer has taken for the socket, and how
//   much of it had been taken when the answer's head came: a 2xx before the
//   whole archive was handed over stores, at best, part of it;
// - whether the server's certificate was refused for its name.
// It also makes the outcome come as soon as it is known: once the answer's
// head is in, the reply is ended there, also when a body is still coming
// (the connection is then dropped), and until then the answer's body is read
// as it arrives and dropped but for its first kAnswerStartKept bytes, the
// reply aborted past kAnswerBodyLimit of it.
// An error status whose announced body is at most kAnswerBodyLimit long is
// let finish by itself unless a piece of its body arrives short of the
// whole (Qt 5 warns of a second error when its own error for the status
// comes after an abort); one whose body never starts ends at the inactivity
// limit, still reported with its status's code.
// (Qt's HTTP layer reads the body of a 401 or 407 whole before any of it
// comes here, for an authentication it would answer; nothing of its
// interface limits that.)
class UploadWatch : public QObject
{
    Q_OBJECT
public:
    // Watches reply, whose body is bodySize bytes long, sent through a proxy
    // or not. Owned by the reply.
    static void Attach(QNetworkReply* reply, qint64 bodySize, bool viaProxy);
    // The watch of a reply, or null when it has none.
    static const UploadWatch* Of(const QNetworkReply& reply);

    // Whether the answer's head came before every byte of the body had been
    // handed over to the connection.
    bool answeredBeforeWholeBody() const;
    // Whether the connection was refused because the server's certificate
    // does not name the host (see CertificateNamesHost).
    bool refusedServerName() const { return refusedServerName_; }
    // Whether the request went to a proxy, and whether a TLS session with
    // the server was set up (through the proxy's tunnel, if any).
    bool viaProxy() const { return viaProxy_; }
    bool encrypted() const { return encrypted_; }
    // The first kAnswerStartKept bytes of the answer's body, as far as it came.
    const QByteArray& answerStart() const { return answerStart_; }

private:
    UploadWatch(QNetworkReply* reply, qint64 bodySize, bool viaProxy);

    void limitReading();
    void headCame();
    void dropBody();
    void checkServerName();
    void abortSoon();

    QNetworkReply* reply_;
    qint64 bodySize_;
    qint64 sent_ = 0;
    qint64 sentAtAnswer_ = -1;
    qint64 bodyTaken_ = 0;
    QByteArray answerStart_;
    // The length of a short error body let come whole, or -1.
    qint64 expectedBody_ = -1;
    bool aborting_ = false;
    bool refusedServerName_ = false;
    bool viaProxy_;
    bool encrypted_ = false;
};

// The QNetworkReply::NetworkError code that a finished upload is reported
// with. Once a status line has come, it alone decides: a 2xx is a success
// when the whole archive had been handed over before it came, whatever then
// happens to the body (cut off, malformed, or dropped unread), and
// ProtocolFailure when it came earlier; any other status has the code that
// Qt's HTTP layer gives it when the whole answer arrives (the same in Qt
// 5.15 and 6.4), or UnknownContentError for those Qt finishes without an
// error (1xx, 3xx). A certificate refused for its name gives
// SslHandshakeFailedError. Without a status, the reply's own error code,
// but for a failure that can only be the proxy's, which Qt reports as if it
// were the server's: the refused connection or the name not found when the
// only connection is the proxy's, and, for https://, any failure before the
// tunnel was up (ProxyConnectionRefusedError, ProxyTimeoutError).
int UploadOutcome(const QNetworkReply& reply);

// Whether Qt's HTTP layer took an interim answer (a 1xx other than 100) for
// the final one, as Qt 5.15 and 6.4 do. The real answer is then still to
// come on that connection, and Qt, keeping it for the next request, would
// read it as that request's answer.
bool EndedAtInterimAnswer(const QNetworkReply& reply);

#endif
