#include "logupload.h"

#include "logupload_imp.h"

LogUpload* LogUpload::CreateInstance()
{
    // The host may not be built to expect exceptions across this boundary.
    try {
        return new LogUploadImp;
    } catch (...) {
        return nullptr;
    }
}

LogUpload::LogUpload() = default;

LogUpload::~LogUpload() = default;
