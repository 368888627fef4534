#ifndef TOOLS_CLI_MESSAGE_EXPLANATION_H
#define TOOLS_CLI_MESSAGE_EXPLANATION_H

#include <logupload/upload_refusal.h>

#include <QString>

// One logMessage text of the library, understood.
struct MessageExplanation {
    QString english;     // what it means and what to look at
    int networkError = -1; // the QNetworkReply code it carries, -1 when none
    QString networkErrorName; // e.g. "ConnectionRefusedError"
};

// refusal: why the library refused the upload's address, as the tool found
// with the library's own URL code; it names the cause of the code the
// refusal is reported with.
MessageExplanation ExplainMessage(const QString& message, UploadRefusal refusal = UploadRefusal::None);

#endif
