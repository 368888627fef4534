#include "json_report.h"

#include "result_hint.h"
#include "result_names.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

namespace {

// null for what does not apply.
QJsonValue Text(const QString& text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QJsonValue Bytes(qint64 bytes)
{
    return bytes < 0 ? QJsonValue() : QJsonValue(double(bytes));
}

QJsonObject ResultObject(const LogUploadResult& result)
{
    return QJsonObject{
        {"code", CodeName(result)},
        {"text", result.text()},
        {"hint", Text(ResultHint(result))},
        {"networkError", result.networkError()},
        {"networkErrorName", NetworkErrorName(result)},
        {"httpStatus", result.httpStatus() == 0 ? QJsonValue() : QJsonValue(result.httpStatus())},
        {"serverErrorCode", Text(result.serverErrorCode())},
        {"setting", result.setting() == LogUploadResult::NoSetting ? QJsonValue() : QJsonValue(SettingName(result))},
        {"folder", Text(result.folder())},
    };
}

QJsonObject Stage(const StageOutcome& outcome)
{
    return QJsonObject{{"ok", outcome.ok()}, {"seconds", outcome.seconds}, {"result", ResultObject(outcome.result)}};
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

void JsonReport::packingProgress(qint64, qint64)
{
}

void JsonReport::packFinished(const StageOutcome& outcome, const QString& archive, qint64 archiveBytes,
                              const QList<FolderSummary>& folders)
{
    QJsonObject pack = Stage(outcome);
    pack.insert("archive", archive);
    pack.insert("archiveBytes", Bytes(archiveBytes));
    QJsonArray list;
    for (const FolderSummary& folder : folders)
        list.append(QJsonObject{{"name", folder.name},
                                {"present", folder.present},
                                {"files", double(folder.files)},
                                {"bytes", double(folder.bytes)}});
    pack.insert("folders", list);
    root_.insert("pack", pack);
}

void JsonReport::uploadStarted(const UploadTarget&)
{
}

void JsonReport::uploadProgress(qint64, qint64)
{
}

void JsonReport::uploadFinished(const UploadTarget& target, const StageOutcome& outcome)
{
    QJsonObject upload = Stage(outcome);
    upload.insert("object", target.objectName);
    // null when the library refuses the address and sends nothing.
    upload.insert("url", target.url.isEmpty() ? QJsonValue() : QJsonValue(QString::fromLatin1(target.url.toEncoded())));
    upload.insert("archive", target.archive);
    // null when nothing was sent.
    upload.insert("archiveBytes", Bytes(target.archiveBytes));
    root_.insert("upload", upload);
}

void JsonReport::error(const QString& text)
{
    root_.insert("error", text);
}

void JsonReport::finish(int exitStatus)
{
    root_.insert("ok", exitStatus == 0);
    root_.insert("exitStatus", exitStatus);
    // JSON is UTF-8 whatever the locale says.
    const QByteArray text = QJsonDocument(root_).toJson(QJsonDocument::Indented);
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}
