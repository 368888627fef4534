#include "human_report.h"

#include "result_hint.h"
#include "result_names.h"
#include "size_text.h"
#include "terminal.h"
#include "utf8_stream.h"

namespace {

QString SecondsText(double seconds)
{
    return QString::number(seconds, 'f', 3) + " s";
}

QString FolderLine(const FolderSummary& folder)
{
    const QString name = folder.name.leftJustified(10);
    if (!folder.present)
        return name + "not present";
    const QString files = QString::number(folder.files) + (folder.files == 1 ? " file" : " files");
    return name + files.leftJustified(12) + SizeText(folder.bytes);
}

// The code and what came with it, for whoever looks further.
QString Details(const LogUploadResult& result)
{
    QStringList details{CodeName(result)};
    if (!result.folder().isEmpty())
        details << "folder " + result.folder();
    if (result.setting() != LogUploadResult::NoSetting)
        details << "setting " + SettingName(result);
    if (result.httpStatus() != 0)
        details << "HTTP " + QString::number(result.httpStatus());
    if (!result.serverErrorCode().isEmpty())
        details << "service code " + result.serverErrorCode();
    if (result.networkError() != 0)
        details << QStringLiteral("QNetworkReply error %1 %2").arg(result.networkError()).arg(NetworkErrorName(result));
    return details.join(QStringLiteral(", "));
}

}

HumanReport::HumanReport()
    : out_(stdout), err_(stderr), progress_(StandardErrorIsTerminal() ? &err_ : nullptr)
{
    UseUtf8(out_);
    UseUtf8(err_);
}

void HumanReport::dataDirectory(const QString& path)
{
    out_ << "Data directory: " << path << "\n";
    out_.flush();
}

void HumanReport::packingProgress(qint64 done, qint64 total)
{
    progress_.show(QStringLiteral("Packing"), done, total);
}

void HumanReport::packFinished(const StageOutcome& outcome, const QString& archive, qint64 archiveBytes,
                               const QList<FolderSummary>& folders)
{
    progress_.clear();
    if (!outcome.ok())
        return failed(QStringLiteral("Packing"), outcome);
    out_ << "Packed " << archive << " (" << SizeText(archiveBytes) << ") in " << SecondsText(outcome.seconds)
         << "\n";
    for (const FolderSummary& folder : folders)
        out_ << "  " << FolderLine(folder) << "\n";
    out_.flush();
}

void HumanReport::uploadStarted(const UploadTarget& target)
{
    progress_.clear();
    out_ << "Uploading " << target.archive << " (" << SizeText(target.archiveBytes) << ") as "
         << target.objectName << "\n"
         // The URL as requested, escapes and all.
         << "  to " << QString::fromLatin1(target.url.toEncoded()) << "\n";
    out_.flush();
}

void HumanReport::uploadProgress(qint64 done, qint64 total)
{
    progress_.show(QStringLiteral("Uploading"), done, total);
}

void HumanReport::uploadFinished(const UploadTarget& target, const StageOutcome& outcome)
{
    Q_UNUSED(target);
    progress_.clear();
    if (!outcome.ok())
        return failed(QStringLiteral("Upload"), outcome);
    out_ << "Uploaded in " << SecondsText(outcome.seconds) << "\n";
    out_.flush();
}

void HumanReport::error(const QString& text)
{
    progress_.clear();
    err_ << LOGUPLOAD_CLI_NAME ": " << text << "\n";
    err_.flush();
}

void HumanReport::finish(int exitStatus)
{
    Q_UNUSED(exitStatus);
}

void HumanReport::failed(const QString& stage, const StageOutcome& outcome)
{
    const LogUploadResult& result = outcome.result;
    if (result.code() == LogUploadResult::Cancelled) {
        err_ << stage << " cancelled after " << SecondsText(outcome.seconds) << "\n  " << result.text() << "\n";
        err_.flush();
        return;
    }
    err_ << stage << " failed after " << SecondsText(outcome.seconds) << "\n"
         << "  " << result.text() << "\n"
         << "  (" << Details(result) << ")\n";
    const QString hint = ResultHint(result);
    if (!hint.isEmpty())
        err_ << "  Hint: " << hint << ".\n";
    err_.flush();
}
