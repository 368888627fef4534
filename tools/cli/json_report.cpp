#include "json_report.h"

#include "message_explanation.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

namespace {

void AddOutcome(QJsonObject* stage, const StageOutcome& outcome, UploadRefusal refusal = UploadRefusal::None)
{
    QJsonArray messages;
    for (const QString& text : outcome.messages) {
        const MessageExplanation explanation = ExplainMessage(text, refusal);
        QJsonObject message{{"text", text}, {"explanation", explanation.english}};
        if (explanation.networkError >= 0) {
            message.insert("networkError", explanation.networkError);
            message.insert("networkErrorName", explanation.networkErrorName);
        }
        messages.append(message);
    }
    stage->insert("ok", outcome.ok);
    stage->insert("seconds", outcome.seconds);
    stage->insert("messages", messages);
}

QJsonValue Bytes(qint64 bytes)
{
    return bytes < 0 ? QJsonValue() : QJsonValue(double(bytes));
}

}

JsonReport::JsonReport(const QString& command)
{
    root_.insert("command", command);
}

void JsonReport::dataDirectory(const QString& path)
{
    root_.insert("dataDirectory", path);
}

void JsonReport::packStarting(const QList<FolderSummary>& folders)
{
    QJsonArray list;
    for (const FolderSummary& folder : folders)
        list.append(QJsonObject{{"name", folder.name},
                                {"present", folder.present},
                                {"files", double(folder.files)},
                                {"bytes", double(folder.bytes)}});
    pack_.insert("folders", list);
}

void JsonReport::packFinished(const StageOutcome& outcome, const QString& archive, qint64 archiveBytes)
{
    AddOutcome(&pack_, outcome);
    pack_.insert("archive", archive);
    pack_.insert("archiveBytes", Bytes(archiveBytes));
    root_.insert("pack", pack_);
}

void JsonReport::uploadStarting(const QString& objectName, const UploadTarget& target, const QString& archive,
                                qint64 archiveBytes)
{
    refusal_ = target.refusal;
    upload_.insert("object", objectName);
    // null when the library refuses the address and sends nothing.
    upload_.insert("url", target.refusal == UploadRefusal::None ? QJsonValue(QString::fromLatin1(target.url.toEncoded()))
                                                                : QJsonValue());
    upload_.insert("archive", archive);
    upload_.insert("archiveBytes", Bytes(archiveBytes));
}

void JsonReport::uploadFinished(const StageOutcome& outcome)
{
    AddOutcome(&upload_, outcome, refusal_);
    root_.insert("upload", upload_);
}

void JsonReport::error(const QString& text)
{
    root_.insert("error", text);
}

void JsonReport::finish(bool ok)
{
    root_.insert("ok", ok);
    // JSON is UTF-8 whatever the locale says.
    const QByteArray text = QJsonDocument(root_).toJson(QJsonDocument::Indented);
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}
