#include "human_report.h"

#include "message_explanation.h"
#include "size_text.h"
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

}

HumanReport::HumanReport()
    : out_(stdout), err_(stderr)
{
    UseUtf8(out_);
    UseUtf8(err_);
}

void HumanReport::dataDirectory(const QString& path)
{
    out_ << "Data directory: " << path << "\n";
    out_.flush();
}

void HumanReport::packStarting(const QList<FolderSummary>& folders)
{
    out_ << "Packing:\n";
    for (const FolderSummary& folder : folders)
        out_ << "  " << FolderLine(folder) << "\n";
    out_.flush();
}

void HumanReport::packFinished(const StageOutcome& outcome, const QString& archive, qint64 archiveBytes)
{
    if (!outcome.ok)
        return failed(QStringLiteral("Packing"), outcome);
    out_ << "Packed " << archive << " (" << SizeText(archiveBytes) << ") in " << SecondsText(outcome.seconds)
         << "\n";
    out_.flush();
}

void HumanReport::uploadStarting(const QString& objectName, const UploadTarget& target, const QString& archive,
                                 qint64 archiveBytes)
{
    refusal_ = target.refusal;
    out_ << "Uploading " << archive;
    if (archiveBytes >= 0)
        out_ << " (" << SizeText(archiveBytes) << ")";
    out_ << " as " << objectName << "\n";
    // The URL as requested, escapes and all; a refused one is explained
    // with the failure.
    if (target.refusal == UploadRefusal::None)
        out_ << "  to " << QString::fromLatin1(target.url.toEncoded()) << "\n";
    out_.flush();
}

void HumanReport::uploadFinished(const StageOutcome& outcome)
{
    if (!outcome.ok)
        return failed(QStringLiteral("Upload"), outcome);
    out_ << "Uploaded in " << SecondsText(outcome.seconds) << "\n";
    out_.flush();
}

void HumanReport::error(const QString& text)
{
    err_ << LOGUPLOAD_CLI_NAME ": " << text << "\n";
    err_.flush();
}

void HumanReport::finish(bool ok)
{
    Q_UNUSED(ok);
}

void HumanReport::failed(const QString& what, const StageOutcome& outcome)
{
    err_ << what << " failed after " << SecondsText(outcome.seconds) << "\n";
    for (const QString& message : outcome.messages)
        err_ << "  " << message << "\n"
             << "  " << ExplainMessage(message, refusal_).english << "\n";
    err_.flush();
}
