#include "result_hint.h"

#include <QNetworkReply>

namespace {

QString SettingHint(LogUploadResult::Setting setting)
{
    switch (setting) {
    case LogUploadResult::AccessKeyId:
        return QStringLiteral("check --key-id");
    case LogUploadResult::Host:
        return QStringLiteral("check --host");
    case LogUploadResult::Bucket:
        return QStringLiteral("check --bucket");
    case LogUploadResult::ObjectName:
        return QStringLiteral("check OBJECT");
    case LogUploadResult::NoSetting:
        break;
    }
    return QString();
}

QString NetworkHint(int networkError)
{
    switch (networkError) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral("check --host");
    case QNetworkReply::ContentNotFoundError:
        return QStringLiteral("check the path part of --host");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("for a server whose authority is not one of the system's, give its certificate "
                              "with --ca-file");
    default:
        return QString();
    }
}

}

QString ResultHint(const LogUploadResult& result)
{
    switch (result.code()) {
    case LogUploadResult::SettingRefused:
        return SettingHint(result.setting());
    case LogUploadResult::DataFolderMissing:
        return QStringLiteral("check --org and --app, which choose the data directory");
    case LogUploadResult::NoArchive:
        return QStringLiteral("run '" LOGUPLOAD_CLI_NAME " pack' first, or use '" LOGUPLOAD_CLI_NAME " send'");
    case LogUploadResult::SignatureMismatch:
        return QStringLiteral("check the secret (LOGUPLOAD_ACCESS_KEY_SECRET or --secret-file) and --key-id");
    case LogUploadResult::UnknownAccessKey:
        return QStringLiteral("check --key-id");
    case LogUploadResult::AccessDenied:
        return QStringLiteral("check --key-id and --bucket");
    case LogUploadResult::NoSuchBucket:
        return QStringLiteral("check --bucket and --host");
    case LogUploadResult::NetworkFailed:
    case LogUploadResult::ServerRefused:
        return NetworkHint(result.networkError());
    default:
        return QString();
    }
}
