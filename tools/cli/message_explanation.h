#ifndef TOOLS_CLI_MESSAGE_EXPLANATION_H
#define TOOLS_CLI_MESSAGE_EXPLANATION_H

#include <QString>

// One logMessage text of the library, understood.
struct MessageExplanation {
    QString english;     // what it means and what to look at
    int networkError = -1; // the QNetworkReply code it carries, -1 when none
    QString networkErrorName; // e.g. "ConnectionRefusedError"
};

MessageExplanation ExplainMessage(const QString& message);

#endif
