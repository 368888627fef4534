#ifndef TOOLS_CLI_RESULT_NAMES_H
#define TOOLS_CLI_RESULT_NAMES_H

#include <logupload/loguploadresult.h>

#include <QString>

// The names of a result's enumerated values as their types spell them, such
// as "SignatureMismatch", "Host" and "ContentAccessDenied"; a number when
// the type has no name for it.
QString CodeName(const LogUploadResult& result);
QString SettingName(const LogUploadResult& result);
QString NetworkErrorName(const LogUploadResult& result);

#endif
