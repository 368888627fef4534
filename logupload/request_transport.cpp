#include "request_transport.h"

#include <QNetworkRequest>

void SetUploadTransport(QNetworkRequest& request, int inactivityLimitMs)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setRawHeader("Accept-Encoding", "identity");
    request.setTransferTimeout(inactivityLimitMs);
    request.setAttribute(QNetworkRequest::EmitAllUploadProgressSignalsAttribute, true);
}
