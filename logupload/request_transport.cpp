#include "request_transport.h"

#include <QNetworkRequest>

void SetUploadTransport(QNetworkRequest& request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
#if QT_VERSION >= QT_VERSION_CHECK(5, 15, 0)
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
#else
    request.setAttribute(QNetworkRequest::HTTP2AllowedAttribute, false); // its name before 5.15
#endif
    request.setRawHeader("Accept-Encoding", "identity");
}
