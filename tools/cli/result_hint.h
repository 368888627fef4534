#ifndef TOOLS_CLI_RESULT_HINT_H
#define TOOLS_CLI_RESULT_HINT_H

#include <logupload/loguploadresult.h>

#include <QString>

// What to look at among this tool's options after a failure, such as
// "check --host"; empty when the library's text says all there is.
QString ResultHint(const LogUploadResult& result);

#endif
