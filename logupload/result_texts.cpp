// The English texts of every result, each marked for Qt's translation tools
// (lupdate) in the context "LogUploadResult" and translated when asked for,
// so that a QTranslator the host installs gives them in its users' language.
#include "loguploadresult_p.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <QNetworkReply>

#include <cstddef>

namespace {

const char kContext[] = "LogUploadResult";

QString Tr(const char* text)
{
    return QCoreApplication::translate(kContext, text);
}

template <typename Key>
struct KeyText {
    Key key;
    const char* text;
};

// The text for a key in a table of them, translated; null if there is none.
template <typename Key, std::size_t N>
QString TextFor(const KeyText<Key> (&table)[N], Key key)
{
    for (const auto& entry : table) {
        if (entry.key == key)
            return Tr(entry.text);
    }
    return QString();
}

// Why a transfer failed, for the codes met in practice.
const KeyText<int> kNetworkTexts[] = {
    {QNetworkReply::ConnectionRefusedError,
     QT_TRANSLATE_NOOP("LogUploadResult", "the server refused the connection: nothing listens at that host and port")},
    {QNetworkReply::RemoteHostClosedError,
     QT_TRANSLATE_NOOP("LogUploadResult", "the server closed the connection before it answered")},
    {QNetworkReply::HostNotFoundError, QT_TRANSLATE_NOOP("LogUploadResult", "the host name could not be resolved")},
    {QNetworkReply::TimeoutError, QT_TRANSLATE_NOOP("LogUploadResult", "the connection to the server timed out")},
    {QNetworkReply::OperationCanceledError,
     QT_TRANSLATE_NOOP("LogUploadResult", "nothing was sent or received for a minute: the server stopped reading "
                                          "the upload, or never answered it")},
    {QNetworkReply::SslHandshakeFailedError,
     QT_TRANSLATE_NOOP("LogUploadResult", "the secure connection could not be set up: the server's certificate is "
                                          "not trusted here or names another host, or no common TLS version or "
                                          "cipher was found")},
    {QNetworkReply::TemporaryNetworkFailureError,
     QT_TRANSLATE_NOOP("LogUploadResult", "the network went away during the upload")},
    {QNetworkReply::UnknownNetworkError,
     QT_TRANSLATE_NOOP("LogUploadResult", "the network layer failed in a way it could not name")},
    {QNetworkReply::ProxyConnectionRefusedError,
     QT_TRANSLATE_NOOP("LogUploadResult", "the proxy refused the connection, or refused to open a tunnel to the "
                                          "https:// host")},
    {QNetworkReply::ProxyNotFoundError,
     QT_TRANSLATE_NOOP("LogUploadResult", "the proxy host name could not be resolved, or the proxy setting "
                                          "(http_proxy, https_proxy...) names a scheme other than http:// or "
                                          "socks5://")},
    {QNetworkReply::ProxyTimeoutError,
     QT_TRANSLATE_NOOP("LogUploadResult", "the proxy did not answer, or closed the connection, before the tunnel "
                                          "was up")},
    {QNetworkReply::ProxyAuthenticationRequiredError,
     QT_TRANSLATE_NOOP("LogUploadResult", "the proxy wants credentials: put user:password@ in the proxy setting's "
                                          "URL")},
    {QNetworkReply::ContentAccessDenied,
     QT_TRANSLATE_NOOP("LogUploadResult", "the service refused the upload (HTTP 403): the key id is unknown, the "
                                          "secret does not match it, or this computer's clock is too far from "
                                          "the service's")},
    {QNetworkReply::ContentOperationNotPermittedError,
     QT_TRANSLATE_NOOP("LogUploadResult", "the service does not allow uploads at that address (HTTP 405)")},
    {QNetworkReply::ContentNotFoundError,
     QT_TRANSLATE_NOOP("LogUploadResult", "the service has nothing at that address (HTTP 404): check the path "
                                          "part of the host setting")},
    {QNetworkReply::AuthenticationRequiredError,
     QT_TRANSLATE_NOOP("LogUploadResult", "the server asks for HTTP authentication (HTTP 401)")},
    {QNetworkReply::ContentConflictError,
     QT_TRANSLATE_NOOP("LogUploadResult", "the service reported a conflict (HTTP 409)")},
    {QNetworkReply::ContentGoneError,
     QT_TRANSLATE_NOOP("LogUploadResult", "the service says the address is gone (HTTP 410)")},
    {QNetworkReply::UnknownContentError,
     QT_TRANSLATE_NOOP("LogUploadResult", "the service answered with a status that is not a success (such as 413 "
                                          "for a body too large), a redirect (never followed), or an interim "
                                          "answer taken for the final one, so whether the archive was stored is "
                                          "not known")},
    {QNetworkReply::ProtocolUnknownError,
     QT_TRANSLATE_NOOP("LogUploadResult", "the address's scheme is not one the network layer can use")},
    {QNetworkReply::ProtocolInvalidOperationError,
     QT_TRANSLATE_NOOP("LogUploadResult", "the server did not accept the request as sent (HTTP 400)")},
    {QNetworkReply::ProtocolFailure,
     QT_TRANSLATE_NOOP("LogUploadResult", "the server answered with success before the whole archive was sent, "
                                          "so at best part of it was stored; or its answer could not be "
                                          "understood")},
    {QNetworkReply::InternalServerError,
     QT_TRANSLATE_NOOP("LogUploadResult", "the service failed while handling the upload (HTTP 500)")},
    {QNetworkReply::OperationNotImplementedError,
     QT_TRANSLATE_NOOP("LogUploadResult", "the service does not implement this request (HTTP 501)")},
    {QNetworkReply::ServiceUnavailableError,
     QT_TRANSLATE_NOOP("LogUploadResult", "the service is unavailable for now (HTTP 503); try again later")},
    {QNetworkReply::UnknownServerError,
     QT_TRANSLATE_NOOP("LogUploadResult", "the service failed with another 5xx status")},
};

// Why a setting was refused before anything was sent.
const KeyText<UploadRefusal> kRefusalTexts[] = {
    {UploadRefusal::ControlInAccessKeyId,
     QT_TRANSLATE_NOOP("LogUploadResult", "the access key id has a control character (such as CR, LF, NUL or a "
                                          "tab): in the Authorization header it would end that header and add "
                                          "others to the request")},
    {UploadRefusal::OtherScheme,
     QT_TRANSLATE_NOOP("LogUploadResult", "the host setting names a scheme other than http:// or https://")},
    {UploadRefusal::SpaceOrControl,
     QT_TRANSLATE_NOOP("LogUploadResult", "the host setting has whitespace or a control character inside it")},
    {UploadRefusal::QueryOrFragment,
     QT_TRANSLATE_NOOP("LogUploadResult", "the host setting has a \"?\" or \"#\": it takes no query or fragment")},
    {UploadRefusal::BadHostName,
     QT_TRANSLATE_NOOP("LogUploadResult", "the host setting names no host: it takes a name, an IPv4 address in "
                                          "dotted decimal (four numbers from 0 to 255 without leading zeros; a "
                                          "name that ends in a number is read as one) or an IPv6 address in "
                                          "brackets, as NAME[:PORT][/PATH]")},
    {UploadRefusal::BadPort,
     QT_TRANSLATE_NOOP("LogUploadResult", "the port in the host setting is not a number from 1 to 65535 with "
                                          "nothing after it but /PATH")},
    {UploadRefusal::BadPathPrefix,
     QT_TRANSLATE_NOOP("LogUploadResult", "the path in the host setting has a broken %-escape, a \".\" or \"..\" "
                                          "segment, a segment of a dot and one more character after its first "
                                          "(such as /p/.q, which Qt's HTTP layer drops), or starts with \"//\" (a mistyped \"http://\"?), and "
                                          "would go out as another path")},
    {UploadRefusal::EmptyObjectName,
     QT_TRANSLATE_NOOP("LogUploadResult", "the object name is empty: the request would address the bucket itself")},
    {UploadRefusal::RewrittenObjectName,
     QT_TRANSLATE_NOOP("LogUploadResult", "the object name has a \".\" or \"..\" segment, a segment of a dot and "
                                          "one more character with more of the name after it (such as a/.b/c.zip, "
                                          "which would go out as a//c.zip; "
                                          "also a first one such as .b/c.zip when the host setting has a path), "
                                          "or starts with \"/\" while the host setting has no path: it would go "
                                          "out as another path than the one signed")},
    {UploadRefusal::BadBucket,
     QT_TRANSLATE_NOOP("LogUploadResult", "the bucket name is not one the service can have: 3 to 63 lower-case "
                                          "letters, digits and hyphens, starting and ending with a letter or "
                                          "digit")},
};

// The sentence for each code that has one of its own.
const KeyText<LogUploadResult::Code> kCodeTexts[] = {
    {LogUploadResult::Success, QT_TRANSLATE_NOOP("LogUploadResult", "The diagnostics were sent.")},
    {LogUploadResult::Cancelled, QT_TRANSLATE_NOOP("LogUploadResult", "Cancelled: the diagnostics were not sent.")},
    {LogUploadResult::DataDirectoryUnwritable,
     QT_TRANSLATE_NOOP("LogUploadResult", "Packing failed: nothing can be written in the application's data "
                                          "directory (it is read-only, or not there).")},
    {LogUploadResult::DiskFull,
     QT_TRANSLATE_NOOP("LogUploadResult", "Packing failed: the disk that holds the application's data directory "
                                          "is full.")},
    {LogUploadResult::OutOfResources,
     QT_TRANSLATE_NOOP("LogUploadResult", "Packing failed: the system ran short of memory, threads or open files.")},
    {LogUploadResult::PackingFailed,
     QT_TRANSLATE_NOOP("LogUploadResult", "Packing failed: log_upload.zip could not be written, for a reason "
                                          "the system did not name.")},
    {LogUploadResult::NoArchive,
     QT_TRANSLATE_NOOP("LogUploadResult", "There is no log_upload.zip to send: the diagnostics must be packed "
                                          "first.")},
    {LogUploadResult::ArchiveUnreadable,
     QT_TRANSLATE_NOOP("LogUploadResult", "log_upload.zip can't be opened: another program holds it, or it may "
                                          "not be read.")},
    {LogUploadResult::Busy,
     QT_TRANSLATE_NOOP("LogUploadResult", "Not started: the uploader is still packing or sending.")},
    {LogUploadResult::WrongThread,
     QT_TRANSLATE_NOOP("LogUploadResult", "Not sent: the upload was asked for on a thread that does not own the "
                                          "uploader.")},
    {LogUploadResult::SignatureMismatch,
     QT_TRANSLATE_NOOP("LogUploadResult", "The service refused the upload: the access key secret does not match "
                                          "the key id.")},
    {LogUploadResult::UnknownAccessKey,
     QT_TRANSLATE_NOOP("LogUploadResult", "The service refused the upload: it does not know the access key id.")},
    {LogUploadResult::ClockSkewed,
     QT_TRANSLATE_NOOP("LogUploadResult", "The service refused the upload: this computer's clock is too far from "
                                          "the right time. Set the clock right and send again.")},
    {LogUploadResult::AccessDenied,
     QT_TRANSLATE_NOOP("LogUploadResult", "The service refused the upload: the access key may not write there.")},
    {LogUploadResult::NoSuchBucket,
     QT_TRANSLATE_NOOP("LogUploadResult", "The service has no such bucket: check the bucket and host settings.")},
};

QString FolderText(const LogUploadResultData& data)
{
    if (data.code == LogUploadResult::DataFolderMissing)
        return QCoreApplication::translate("LogUploadResult", "Packing failed: the application's data directory has no "
                                                     "\"%1\" folder.")
            .arg(data.folder);
    if (data.folder.isEmpty())
        return Tr(QT_TRANSLATE_NOOP("LogUploadResult", "Packing failed: a data folder, or something in it, could "
                                                       "not be read."));
    return QCoreApplication::translate("LogUploadResult", "Packing failed: the \"%1\" folder, or something in it, could "
                                                 "not be read.")
        .arg(data.folder);
}

QString NetworkText(const LogUploadResultData& data)
{
    const QString why = TextFor(kNetworkTexts, data.networkError);
    if (data.code == LogUploadResult::ServerRefused) {
        if (why.isEmpty() && data.httpStatus == 0)
            return Tr(QT_TRANSLATE_NOOP("LogUploadResult", "The service refused the upload."));
        if (why.isEmpty())
            return QCoreApplication::translate("LogUploadResult", "The service refused the upload with HTTP status "
                                                                  "%1.")
                .arg(data.httpStatus);
        if (!data.serverErrorCode.isEmpty())
            return QCoreApplication::translate("LogUploadResult", "The upload failed: %1 (the service's code: %2).")
                .arg(why, data.serverErrorCode);
    }
    if (!why.isEmpty())
        return QCoreApplication::translate("LogUploadResult", "The upload failed: %1.").arg(why);
    if (data.networkError == 0)
        return Tr(QT_TRANSLATE_NOOP("LogUploadResult", "The upload failed: the network layer did not start the "
                                                       "request."));
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(data.networkError);
    return QCoreApplication::translate("LogUploadResult", "The upload failed: the network layer reported error "
                                                          "%1 (%2).")
        .arg(data.networkError)
        .arg(QString::fromLatin1(name ? name : "?"));
}

}

QString ResultText(const LogUploadResultData& data)
{
    switch (data.code) {
    case LogUploadResult::Success:
        if (data.packedOnly)
            return Tr(QT_TRANSLATE_NOOP("LogUploadResult", "The diagnostics were packed into log_upload.zip."));
        return TextFor(kCodeTexts, data.code);
    case LogUploadResult::DataFolderMissing:
    case LogUploadResult::DataFolderUnreadable:
        return FolderText(data);
    case LogUploadResult::SettingRefused:
        return QCoreApplication::translate("LogUploadResult", "Not sent: %1.").arg(TextFor(kRefusalTexts, data.refusal));
    case LogUploadResult::NetworkFailed:
    case LogUploadResult::ServerRefused:
        return NetworkText(data);
    default:
        return TextFor(kCodeTexts, data.code);
    }
}
