#ifndef LOGUPLOAD_LOGUPLOADRESULT_P_H
#define LOGUPLOAD_LOGUPLOADRESULT_P_H

#include "loguploadresult.h"
#include "upload_refusal.h"

#include <QSharedData>

// What a result holds. The library fills one in and hands it out wrapped.
class LogUploadResultData : public QSharedData
{
public:
    explicit LogUploadResultData(LogUploadResult::Code code)
        : code(code)
    {
    }

    LogUploadResult::Code code;
    QString folder;
    LogUploadResult::Setting setting = LogUploadResult::NoSetting;
    UploadRefusal refusal = UploadRefusal::None; // the rule that the refused setting broke
    int networkError = 0;
    int httpStatus = 0;
    QString serverErrorCode;
    bool packedOnly = false; // a success of pack(), which sent nothing

    // The result holding this, which it now owns.
    static LogUploadResult wrap(LogUploadResultData* data) { return LogUploadResult(data); }
};

// The English text of a result, before translation.
QString ResultText(const LogUploadResultData& data);

#endif
