#ifndef LOGUPLOAD_UPLOAD_ANSWER_H
#define LOGUPLOAD_UPLOAD_ANSWER_H

#include <QtGlobal>

class QNetworkReply;

// How much of an answer's body is read before the reply is aborted. The
// outcome rests on the status line alone; the service's answers to a PUT
// are a few hundred bytes of XML.
constexpr qint64 kAnswerBodyLimit = 64 * 1024;

// Reads the body of the upload's answer as it arrives and drops it, so that
// an answer of any size costs a few pieces of memory; past kAnswerBodyLimit
// the reply is aborted, its status being known by then. (Qt's HTTP layer
// reads the body of a 401 or 407 whole before any of it comes here, for an
// authentication it would answer; nothing of its interface limits that.)
void DiscardAnswerBody(QNetworkReply* reply);

// The QNetworkReply::NetworkError code that a finished upload is reported
// with. Once a status line has come, it alone decides: any 2xx is a success,
// whatever then happens to the body (cut off, malformed, or too long and
// aborted), and any other status has the code that Qt's HTTP layer gives it
// when the whole answer arrives (the same in Qt 5.15 and 6.4), or
// UnknownContentError for those Qt finishes without an error (1xx, 3xx).
// Without a status, the reply's own error code.
int UploadOutcome(const QNetworkReply& reply);

// Whether Qt's HTTP layer took an interim answer (a 1xx other than 100) for
// the final one, as Qt 5.15 and 6.4 do. The real answer is then still to
// come on that connection, and Qt, keeping it for the next request, would
// read it as that request's answer.
bool EndedAtInterimAnswer(const QNetworkReply& reply);

#endif
