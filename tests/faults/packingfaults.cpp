#include "packingfaults.h"

#include "common/externalcheck.h"

#include <logupload/logupload.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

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

// What a child that has ended says of its packing.
Outcome outcomeOf(QProcess& child, const QString& out)
{
    Outcome outcome;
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

Outcome runChild(const QString& program, const QStringList& args)
{
    QProcess child;
    child.start(program, args);
    if (!child.waitForFinished(300000)) {
        Outcome outcome;
        outcome.output = child.errorString();
        return outcome;
    }
    return outcomeOf(child, QString::fromUtf8(child.readAllStandardOutput()));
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

QList<Outcome> zipLogsInChildrenAtOnce(const QString& dataDir, const QList<QStringList>& options)
{
    std::vector<std::unique_ptr<QProcess>> children;
    QList<QByteArray> out;
    for (const QStringList& opts : options) {
        children.emplace_back(new QProcess);
        children.back()->start(QStringLiteral(LIMITED_PACKER),
                               QStringList{dataDir} + opts + QStringList{"--go-on-stdin"});
        out << QByteArray();
    }
    // Each says it is ready, or ends before it is (a fault it can't set up).
    for (size_t i = 0; i < children.size(); ++i) {
        QProcess& child = *children[i];
        for (int reads = 0; reads < 1000 && !out[int(i)].contains("ready\n"); ++reads) {
            if (!child.waitForReadyRead(300000))
                break;
            out[int(i)] += child.readAllStandardOutput();
        }
    }
    for (const std::unique_ptr<QProcess>& child : children)
        child->write("go\n");
    // Waited for together: a child that has ended but is not reaped yet
    // still counts as running to the lock file's owner check, so reaping
    // one only after another has ended could keep that one waiting.
    QEventLoop loop;
    int running = 0;
    for (const std::unique_ptr<QProcess>& child : children) {
        if (child->state() == QProcess::NotRunning)
            continue;
        ++running;
        QObject::connect(child.get(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                         [&running, &loop] {
                             if (--running == 0)
                                 loop.quit();
                         });
    }
    // A bound on a hung child, not a wait: ending sooner quits the loop.
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    if (running > 0)
        loop.exec();
    QList<Outcome> outcomes;
    for (size_t i = 0; i < children.size(); ++i) {
        QProcess& child = *children[i];
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
            Outcome hung;
            hung.output = QStringLiteral("did not end");
            outcomes << hung;
            continue;
        }
        outcomes << outcomeOf(child, QString::fromUtf8(out[int(i)] + child.readAllStandardOutput()));
    }
    return outcomes;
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

bool writeZip(const QString& zip, const QString& entry, const QByteArray& content)
{
    return ExternalCheck::run(QStringLiteral(TEST_PYTHON),
                              {QStringLiteral("-c"),
                               QStringLiteral("import sys, zipfile\n"
                                              "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                              "    z.writestr(sys.argv[2], sys.argv[3].encode())\n"),
                               zip, entry, QString::fromUtf8(content)})
        == 0;
}

bool hasUnnamedFiles(const QString& dir)
{
#ifdef O_TMPFILE
    const int fd = ::open(QFile::encodeName(dir).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
#else
    Q_UNUSED(dir);
#endif
    return false;
}

bool isNamedTemporary(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^log_upload\\.zip\\.[A-Za-z0-9]{6}\\.partial$"));
    return pattern.match(name).hasMatch();
}

QString leftoversProblem(const QString& dataDir, const QByteArray& earlierArchive, const Allowed& allowed)
{
    static const QStringList kept{"log", "database", "dump", "log_upload.zip"};
    static const QStringList folderArchives{"log.zip", "database.zip", "dump.zip"};
    const QStringList entries =
        QDir(dataDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (kept.contains(entry) || allowed.planted.contains(entry))
            continue;
        if (allowed.afterKill && entry == QLatin1String("log_upload.zip.lock"))
            continue;
        if (allowed.afterKill && isNamedTemporary(entry) && !hasUnnamedFiles(dataDir))
            continue;
        if (folderArchives.contains(entry))
            return QStringLiteral("a folder archive stands in the data directory: ") + entry;
        if (entry.endsWith(QLatin1String(".partial")))
            return QStringLiteral("a temporary is left: ") + entry;
        if (entry.endsWith(QLatin1String(".lock")))
            return QStringLiteral("a lock file is left: ") + entry;
        return QStringLiteral("left behind in the data directory: ") + entry;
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

LinkPlanter::LinkPlanter(const QString& link, const QString& target)
    : link_(link)
    , target_(target)
{
}

LinkPlanter::~LinkPlanter()
{
    if (process_.state() != QProcess::NotRunning)
        stop();
}

bool LinkPlanter::start(QString* why)
{
    process_.start(QStringLiteral(TEST_PYTHON), {QStringLiteral(PLANT_LINK_PY), link_, target_});
    QByteArray said;
    for (int reads = 0; reads < 1000 && !said.contains("ready\n"); ++reads) {
        if (!process_.waitForReadyRead(300000))
            break;
        said += process_.readAllStandardOutput();
    }
    if (said.contains("ready\n"))
        return true;
    *why = QStringLiteral("plant_link.py: ") + QString::fromUtf8(said + process_.readAllStandardError());
    return false;
}

int LinkPlanter::stop()
{
    // Its stdin ending is what stops it.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(300000) || process_.exitStatus() != QProcess::NormalExit
        || process_.exitCode() != 0)
        return -1;
    const QStringList last = QString::fromUtf8(process_.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (last.isEmpty())
        return -1;
    const QStringList words = last.last().split(' ');
    if (words.value(1) == QLatin1String("bound"))
        qWarning("plant_link.py reached its bound of rounds before it was stopped");
    bool ok = false;
    const int made = words.value(0).toInt(&ok);
    return ok ? made : -1;
}

}
