#include "result_making.h"

#include "loguploadresult_p.h"
#include "server_error.h"
#include "upload_answer.h"

#include <QNetworkReply>

namespace {

LogUploadResult::Code PackingCode(LogPacking::Outcome outcome)
{
    switch (outcome) {
    case LogPacking::Packed:
        return LogUploadResult::Success;
    case LogPacking::Cancelled:
        return LogUploadResult::Cancelled;
    case LogPacking::FolderMissing:
        return LogUploadResult::DataFolderMissing;
    case LogPacking::FolderUnreadable:
        return LogUploadResult::DataFolderUnreadable;
    case LogPacking::DirectoryUnwritable:
        return LogUploadResult::DataDirectoryUnwritable;
    case LogPacking::DiskFull:
        return LogUploadResult::DiskFull;
    case LogPacking::OutOfResources:
        return LogUploadResult::OutOfResources;
    case LogPacking::Failed:
        break;
    }
    return LogUploadResult::PackingFailed;
}

LogUploadResult::Setting RefusedSetting(UploadRefusal refusal)
{
    switch (refusal) {
    case UploadRefusal::ControlInAccessKeyId:
        return LogUploadResult::AccessKeyId;
    case UploadRefusal::EmptyObjectName:
    case UploadRefusal::RewrittenObjectName:
        return LogUploadResult::ObjectName;
    case UploadRefusal::BadBucket:
        return LogUploadResult::Bucket;
    case UploadRefusal::None:
    case UploadRefusal::OtherThread:
        return LogUploadResult::NoSetting;
    case UploadRefusal::OtherScheme:
    case UploadRefusal::SpaceOrControl:
    case UploadRefusal::QueryOrFragment:
    case UploadRefusal::BadHostName:
    case UploadRefusal::BadPort:
    case UploadRefusal::BadPathPrefix:
        break;
    }
    return LogUploadResult::Host;
}

// The codes of the service's error answers that a host may act on.
LogUploadResult::Code ServerCode(const QString& serverErrorCode)
{
    struct Known {
        const char* name;
        LogUploadResult::Code code;
    };
    static const Known known[] = {
        {"SignatureDoesNotMatch", LogUploadResult::SignatureMismatch},
        {"InvalidAccessKeyId", LogUploadResult::UnknownAccessKey},
        {"RequestTimeTooSkewed", LogUploadResult::ClockSkewed},
        {"AccessDenied", LogUploadResult::AccessDenied},
        {"NoSuchBucket", LogUploadResult::NoSuchBucket},
    };
    for (const Known& k : known) {
        if (serverErrorCode == QLatin1String(k.name))
            return k.code;
    }
    return LogUploadResult::ServerRefused;
}

}

LogUploadResult PackingResult(const LogPacking& packing)
{
    auto* data = new LogUploadResultData(PackingCode(packing.outcome));
    data->folder = packing.folder;
    data->packedOnly = packing.outcome == LogPacking::Packed;
    return LogUploadResultData::wrap(data);
}

LogUploadResult RefusalResult(UploadRefusal refusal)
{
    auto* data = new LogUploadResultData(refusal == UploadRefusal::OtherThread ? LogUploadResult::WrongThread
                                                                             : LogUploadResult::SettingRefused);
    data->setting = RefusedSetting(refusal);
    data->refusal = refusal;
    return LogUploadResultData::wrap(data);
}

LogUploadResult UnstartedResult()
{
    // No network error: nothing reached the network.
    return LogUploadResultData::wrap(new LogUploadResultData(LogUploadResult::NetworkFailed));
}

LogUploadResult AnswerResult(const QNetworkReply& reply, bool cancelled)
{
    const int networkError = UploadOutcome(reply);
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    LogUploadResult::Code code = LogUploadResult::NetworkFailed;
    QString serverErrorCode;
    if (cancelled) {
        code = LogUploadResult::Cancelled;
    } else if (networkError == QNetworkReply::NoError) {
        code = LogUploadResult::Success;
    } else if (status.isValid() && status.toInt() >= 300) {
        // Only an error status's short answer is let come whole (see
        // UploadWatch); a redirect's is cut at its head, so whether any of
        // it came is a race, and it names no error anyway.
        const UploadWatch* watch = UploadWatch::Of(reply);
        if (watch && status.toInt() >= 400)
            serverErrorCode = ServerErrorCode(watch->answerStart());
        code = ServerCode(serverErrorCode);
    }
    auto* data = new LogUploadResultData(code);
    data->networkError = cancelled ? int(QNetworkReply::OperationCanceledError) : networkError;
    data->httpStatus = status.isValid() ? status.toInt() : 0;
    data->serverErrorCode = serverErrorCode;
    return LogUploadResultData::wrap(data);
}
