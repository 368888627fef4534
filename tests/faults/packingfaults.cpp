#include "packingfaults.h"

#include "common/externalcheck.h"

#include <logupload/logupload.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <csignal>
#include <memory>

namespace PackingFaults {

Outcome zipLogsHere()
{
    std::unique_ptr<LogUpload> uploader(LogUpload::CreateInstance());
    QSignalSpy messages(uploader.get(), &LogUpload::logMessage);
    QSignalSpy uploads(uploader.get(), &LogUpload::logUpload);
    Outcome outcome;
    outcome.result = uploader->ZipLogs();
    outcome.kind = Outcome::Finished;
    for (const QList<QVariant>& args : messages)
        outcome.messages << args.at(0).toString();
    outcome.uploads = uploads.count();
    return outcome;
}

namespace {

Outcome runChild(const QString& program, const QStringList& args)
{
    QProcess child;
    child.start(program, args);
    Outcome outcome;
    if (!child.waitForFinished(300000)) {
        outcome.output = child.errorString();
        return outcome;
    }
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    outcome.output = out + QString::fromUtf8(child.readAllStandardError());
    if (child.exitStatus() == QProcess::CrashExit) {
        // On Unix a crashed child's exit code is the signal that ended it.
        if (child.exitCode() == SIGKILL)
            outcome.kind = Outcome::Killed;
        return outcome;
    }
    if (child.exitCode() == 77) {
        outcome.kind = Outcome::Unavailable;
        return outcome;
    }
    if (child.exitCode() != 0)
        return outcome;
    outcome.kind = Outcome::Finished;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("message ")))
            outcome.messages << line.mid(8);
        else if (line.startsWith(QLatin1String("upload ")))
            ++outcome.uploads;
        else if (line == QLatin1String("result true"))
            outcome.result = true;
        else if (line == QLatin1String("acted"))
            outcome.acted = true;
        else if (line.startsWith(QLatin1String("peak-rss-kib ")))
            outcome.peakMemory = line.mid(13).toLongLong() * 1024;
    }
    return outcome;
}

}

Outcome zipLogsInChild(const QString& dataDir, const QStringList& options)
{
    return runChild(QStringLiteral(LIMITED_PACKER), QStringList{dataDir} + options);
}

Outcome zipLogsMeasured(const QString& dataDir, const QStringList& options)
{
    return runChild(QStringLiteral(TEST_PYTHON),
                    QStringList{QStringLiteral(PEAK_MEMORY_PY), QStringLiteral(LIMITED_PACKER), dataDir} + options);
}

QString rawMatch(const QString& archive, const QString& inner, const QString& folder,
                 const QStringList& extra)
{
    QString out;
    const int rc = ExternalCheck::run(QStringLiteral(TEST_PYTHON),
                                      QStringList{QStringLiteral(RAWZIP_PY), archive, inner, folder} + extra,
                                      &out);
    return rc == 0 ? QString() : QStringLiteral("rawzip.py: ") + out.trimmed();
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void writeRandom(const QString& path, qint64 size, quint32 seed)
{
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QRandomGenerator random(seed);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0; left -= chunk.size()) {
        random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        f.write(chunk.constData(), qMin<qint64>(left, chunk.size()));
    }
}

QString leftoversProblem(const QString& dataDir, const QByteArray& earlierArchive)
{
    static const QStringList folders{"log", "database", "dump"};
    static const QStringList expected = QStringList(folders) << "log.zip" << "database.zip"
                                                             << "dump.zip" << "log_upload.zip";
    const QStringList entries =
        QDir(dataDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (!expected.contains(entry))
            return QStringLiteral("left behind in the data directory: ") + entry;
    }
    for (const QString& folder : folders) {
        const QString zip = dataDir + "/" + folder + ".zip";
        if (!QFileInfo(zip).isFile())
            continue;
        const QString problem = ExternalCheck::zipMatchesFolder(zip, dataDir + "/" + folder);
        if (!problem.isEmpty())
            return QStringLiteral("intermediate archive is not whole: ") + problem;
    }
    if (!earlierArchive.isNull() && readAll(dataDir + "/log_upload.zip") != earlierArchive)
        return QStringLiteral("the earlier log_upload.zip was changed");
    return QString();
}

QString settledProblem(const Outcome& outcome, const QString& dataDir, const QStringList& inner,
                       const QByteArray& earlierArchive)
{
    if (outcome.kind != Outcome::Finished)
        return QStringLiteral("the packing did not finish: ") + outcome.output;
    if (outcome.uploads != 0)
        return QStringLiteral("ZipLogs emitted logUpload");
    if (!outcome.result) {
        if (outcome.messages != QStringList{QString::fromUtf8("文件压缩失败")})
            return QStringLiteral("failed with the messages: ") + outcome.messages.join(' ');
        return leftoversProblem(dataDir, earlierArchive);
    }
    if (!outcome.messages.isEmpty())
        return QStringLiteral("joined with the messages: ") + outcome.messages.join(' ');
    const QString problem = ExternalCheck::uploadArchiveMatches(dataDir + "/log_upload.zip", dataDir, inner);
    return problem.isEmpty() ? leftoversProblem(dataDir, QByteArray()) : problem;
}

}
