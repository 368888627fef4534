#ifndef LOGUPLOAD_REQUEST_TRANSPORT_H
#define LOGUPLOAD_REQUEST_TRANSPORT_H

class QNetworkRequest;

// How long an upload may go without a byte sent or received.
constexpr int kUploadInactivityLimitMs = 60 * 1000;

// How the upload request travels, set explicitly because Qt's defaults
// differ between versions (Qt 6 follows redirects and offers HTTP/2 over
// TLS; Qt 5 does neither), cost memory a server decides, or leave an upload
// pending for as long as a server likes:
// - A redirect is not followed. The signature covers the verb, the date and
//   the object, not the host or the body, so a followed redirect would hand
//   a valid Authorization to whatever host the answer names, which could
//   replay it with other content until the date is too old. The redirect
//   answer itself ends the upload, as an answer outside 2xx.
// - HTTP/1.1 only. One request with one large body gains nothing from
//   HTTP/2's streams, and one wire protocol on both Qt versions keeps what
//   the tests exercise on one the same as what runs on the other.
// - No compressed answer is asked for (Accept-Encoding: identity). Qt would
//   ask for gzip and inflate the answer by itself: Qt 5 without a limit, so
//   a 1 MB answer became 1 GiB in memory, Qt 6 up to a limit of its own,
//   after which it failed an upload that was stored. The answer's body is
//   not used anyway.
// - inactivityLimitMs without a byte sent or received ends the upload: Qt
//   aborts the reply (OperationCanceledError), so a server that stops
//   reading or never answers does not leave it pending. Each piece of the
//   body that the system takes and each piece of the answer's body starts
//   the wait afresh, so a slow upload that keeps moving is never cut. Qt
//   tells nothing of the answer's head until it is whole.
// - Every piece of the body that Qt's HTTP layer takes is told, not one in
//   each tenth of a second: what had gone out when the answer came decides
//   whether a 2xx counts, also after Qt sent the request again.
void SetUploadTransport(QNetworkRequest& request, int inactivityLimitMs);

#endif
