#include "loguploadresult.h"

#include "loguploadresult_p.h"

LogUploadResult::LogUploadResult()
    : LogUploadResult(Success)
{
}

LogUploadResult::LogUploadResult(Code code)
    : d(new LogUploadResultData(code))
{
}

LogUploadResult::LogUploadResult(LogUploadResultData* data)
    : d(data)
{
}

LogUploadResult::LogUploadResult(const LogUploadResult& other) = default;
LogUploadResult& LogUploadResult::operator=(const LogUploadResult& other) = default;
LogUploadResult::~LogUploadResult() = default;

LogUploadResult::Code LogUploadResult::code() const
{
    return d->code;
}

QString LogUploadResult::folder() const
{
    return d->folder;
}

LogUploadResult::Setting LogUploadResult::setting() const
{
    return d->setting;
}

int LogUploadResult::networkError() const
{
    return d->networkError;
}

int LogUploadResult::httpStatus() const
{
    return d->httpStatus;
}

QString LogUploadResult::serverErrorCode() const
{
    return d->serverErrorCode;
}

QString LogUploadResult::text() const
{
    return ResultText(*d);
}
