#include "message_explanation.h"

#include <QMetaEnum>
#include <QNetworkReply>

#include <cstddef>

namespace {

template <typename Key>
struct KeyText {
    Key key;
    const char* text;
};

// The text for a key in a table of them; empty if there is none.
template <typename Key, std::size_t N>
QString TextFor(const KeyText<Key> (&table)[N], Key key)
{
    for (const auto& entry : table) {
        if (entry.key == key)
            return QString::fromLatin1(entry.text);
    }
    return QString();
}

// The codes a host meets in practice; the rest get their Qt name alone.
const KeyText<int> kCodeTexts[] = {
    {QNetworkReply::ConnectionRefusedError, "the server refused the connection: nothing listens at that host and port"},
    {QNetworkReply::RemoteHostClosedError, "the server closed the connection before it answered"},
    {QNetworkReply::HostNotFoundError, "the host name could not be resolved"},
    {QNetworkReply::TimeoutError, "the connection to the server timed out"},
    {QNetworkReply::OperationCanceledError,
     "nothing was sent or received for a minute: the server stopped reading the upload, or never answered it"},
    {QNetworkReply::SslHandshakeFailedError,
     "the TLS handshake failed: the server's certificate is not trusted here, or no common TLS version "
     "or cipher was found"},
    {QNetworkReply::TemporaryNetworkFailureError, "the network went away during the upload"},
    {QNetworkReply::UnknownNetworkError, "the network layer failed in a way it could not name"},
    {QNetworkReply::ProxyConnectionRefusedError,
     "the proxy refused the connection, or refused to open a tunnel to the https:// host"},
    {QNetworkReply::ProxyNotFoundError,
     "the proxy host name could not be resolved, or the proxy setting (http_proxy, https_proxy...) names a "
     "scheme other than http:// or socks5://"},
    {QNetworkReply::ProxyTimeoutError, "the proxy did not answer, or closed the connection, before the tunnel was up"},
    {QNetworkReply::ProxyAuthenticationRequiredError,
     "the proxy wants credentials: put user:password@ in the proxy setting's URL"},
    {QNetworkReply::ContentAccessDenied,
     "the service refused the upload (HTTP 403): the key id is unknown, the secret does not match it, "
     "or this machine's clock is too far from the service's"},
    {QNetworkReply::ContentOperationNotPermittedError, "the service does not allow PUT at that address (HTTP 405)"},
    {QNetworkReply::ContentNotFoundError,
     "the service has nothing at that address (HTTP 404): check the path part of --host"},
    {QNetworkReply::AuthenticationRequiredError, "the server asks for HTTP authentication (HTTP 401)"},
    {QNetworkReply::ContentConflictError, "the service reported a conflict (HTTP 409)"},
    {QNetworkReply::ContentGoneError, "the service says the address is gone (HTTP 410)"},
    {QNetworkReply::UnknownContentError,
     "the service answered with a status Qt has no name for (such as 413 for a body too large), a redirect "
     "(never followed), or an interim answer such as 102 or 103 that Qt took for the final one, so whether the "
     "object was stored is not known"},
    {QNetworkReply::ProtocolUnknownError, "the URL's scheme is not one Qt can use: check --host"},
    {QNetworkReply::ProtocolInvalidOperationError, "the server did not accept the request as sent (HTTP 400)"},
    {QNetworkReply::ProtocolFailure,
     "the server answered with success before the whole archive was sent, so at best part of it was stored; "
     "or its answer could not be understood as HTTP"},
    {QNetworkReply::InternalServerError, "the service failed while handling the upload (HTTP 500)"},
    {QNetworkReply::OperationNotImplementedError, "the service does not implement this request (HTTP 501)"},
    {QNetworkReply::ServiceUnavailableError, "the service is unavailable for now (HTTP 503); try again later"},
    {QNetworkReply::UnknownServerError, "the service failed with another 5xx status"},
};

const KeyText<UploadRefusal> kRefusalTexts[] = {
    {UploadRefusal::ControlInAccessKeyId,
     "--key-id has a control character (such as CR, LF, NUL or a tab): in the Authorization header it would "
     "end that header and add others to the request"},
    {UploadRefusal::OtherScheme, "--host names a scheme other than http:// or https://"},
    {UploadRefusal::SpaceOrControl, "--host has whitespace or a control character inside it"},
    {UploadRefusal::QueryOrFragment, "--host has a \"?\" or \"#\": it takes no query or fragment"},
    {UploadRefusal::BadHostName,
     "--host names no host: it takes a name, an IPv4 address in dotted decimal (four numbers from 0 to 255 "
     "without leading zeros; a name that ends in a number is read as one) or an IPv6 address in brackets, as "
     "NAME[:PORT][/PATH]"},
    {UploadRefusal::BadPort, "the port in --host is not a number from 1 to 65535 with nothing after it but /PATH"},
    {UploadRefusal::BadPathPrefix,
     "the path in --host has a broken %-escape, a \".\" or \"..\" segment, a segment of a dot and one more "
     "character after its first (such as /p/.q, which Qt's HTTP layer drops), or starts with \"//\" (a mistyped "
     "\"http://\"?), and would go out as another path"},
    {UploadRefusal::EmptyObjectName, "the object name is empty: the request would address the bucket itself"},
    {UploadRefusal::RewrittenObjectName,
     "the object name has a \".\" or \"..\" segment, a segment of a dot and one more character with more of the "
     "name after it (such as a/.b/c.zip, which would go out as a//c.zip; also a first one such as .b/c.zip when "
     "--host has a path), or starts with \"/\" while --host has no path: Qt's HTTP layer would send it to another "
     "path than the one signed"},
};

QString CodeName(int code)
{
    const char* key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    return key ? QString::fromLatin1(key) : QString();
}

QString CodeText(int code)
{
    const QString text = TextFor(kCodeTexts, code);
    return text.isEmpty() ? QStringLiteral("see QNetworkReply::NetworkError") : text;
}

MessageExplanation UploadFailedWithCode(int code, UploadRefusal refusal)
{
    MessageExplanation result;
    result.networkError = code;
    result.networkErrorName = CodeName(code);
    const QString name = result.networkErrorName.isEmpty() ? QString() : " " + result.networkErrorName;
    if (refusal != UploadRefusal::None && code == RefusalErrorCode(refusal))
        result.english = QStringLiteral("Upload refused before anything was sent, with QNetworkReply error %1%2: %3.")
                             .arg(code)
                             .arg(name, TextFor(kRefusalTexts, refusal));
    else
        result.english =
            QStringLiteral("Upload failed with QNetworkReply error %1%2: %3.").arg(code).arg(name, CodeText(code));
    return result;
}

}

MessageExplanation ExplainMessage(const QString& message, UploadRefusal refusal)
{
    MessageExplanation result;
    const QString codePrefix = QStringLiteral("上传文件失败 code:");
    if (message.startsWith(codePrefix)) {
        bool ok = false;
        const int code = message.mid(codePrefix.size()).toInt(&ok);
        if (ok)
            return UploadFailedWithCode(code, refusal);
    }
    if (message == QStringLiteral("文件压缩失败"))
        result.english = QStringLiteral("Packing failed: log_upload.zip could not be written from the log, database "
                                        "and dump folders (a folder or file unreadable, or the data directory not "
                                        "writable or full).");
    else if (message == QStringLiteral("压缩文件打开失败"))
        result.english = QStringLiteral("The upload archive log_upload.zip could not be opened in the data "
                                        "directory: run '" LOGUPLOAD_CLI_NAME " pack' first, or use '" LOGUPLOAD_CLI_NAME
                                        " send'.");
    else if (message == QStringLiteral("上传文件失败"))
        result.english = QStringLiteral("Upload failed: the network layer did not start the request.");
    else
        result.english = QStringLiteral("A message this tool has no explanation for.");
    return result;
}
