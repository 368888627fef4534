#include "brevaktestsupport.h"

#include "brevak/deflatejob.h"
#include "common/buildmachine.h"
#include "common/externalcheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cstdio>
#include <ctime>

QByteArray sampleBytes(qint64 size, quint32 seed)
{
    static const char* const levels[] = {"INFO", "DEBUG", "WARN", "ERROR"};
    static const char* const words[] = {"upload", "session", "queue", "retry", "cache",
                                        "render", "socket", "timeout", "frame", "sync"};
    QByteArray out;
    out.reserve(int(size));
    quint32 x = seed * 2654435761u + 1;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    while (out.size() < size) {
        if (next() % 16 == 0) {  // a block of noise now and then
            const int n = int(next() % 4096);
            for (int i = 0; i < n; ++i)
                out.append(char(next()));
            continue;
        }
        const quint32 t = next();
        char line[128];
        const int n = std::snprintf(line, sizeof line,
                                    "2026-12-%02u %02u:%02u:%02u.%03u [%s] %s %s id=%u\n",
                                    t % 28 + 1, t % 24, t / 24 % 60, t / 1440 % 60, t % 1000,
                                    levels[next() % 4], words[next() % 10], words[next() % 10],
                                    next() % 100000);
        out.append(line, n);
    }
    out.truncate(int(size));
    return out;
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QList<BrevakFolder> dataFolders(const QString& dataDir)
{
    QList<BrevakFolder> folders;
    for (const char* name : {"log", "database", "dump"}) {
        BrevakFolder folder;
        folder.folder = dataDir + "/" + name;
        folder.entryName = QString::fromLatin1(name) + ".zip";
        folder.optional = folder.entryName == "dump.zip";
        folders << folder;
    }
    return folders;
}

void fillDataFolders(const TestDataDir& data)
{
    const qint64 piece = qint64(deflateChunkSize);
    const QList<BrevakFolder> folders = dataFolders(data.path());
    for (int f = 0; f < folders.size(); ++f) {
        const QString name = QFileInfo(folders[f].folder).fileName();
        for (int i = 0; i < 40; ++i)
            data.writeFile(QString("%1/small/%2.log").arg(name).arg(i), sampleBytes(i * 211, quint32(f * 100 + i)));
        data.writeFile(name + "/big.bin", sampleBytes(piece * (f + 2) + 77, quint32(f + 1)));
        data.writeFile(name + "/empty", QByteArray());
    }
}

QString makeSparseFile(const QString& path, const QByteArray& head, qint64 size)
{
    const qint64 fourGiB = qint64(1) << 32;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    const QByteArray bytes = sampleBytes(1 << 20, 64);
    bool ok = f.write(head) == head.size() && f.write(bytes) == bytes.size();
    if (size > fourGiB)
        ok = ok && f.seek(fourGiB - 12345) && f.write(bytes) == bytes.size();
    ok = ok && f.resize(size) && f.seek(size - bytes.size()) && f.write(bytes) == bytes.size();
    return ok ? path : QString();
}

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                      | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

static int runZipcheck(const QStringList& args, QString* output)
{
    return ExternalCheck::run(QStringLiteral(TEST_PYTHON),
                              QStringList{QStringLiteral(TEST_TOOLS_DIR "/zipcheck.py")} + args,
                              output);
}

QJsonObject zipInfo(const QString& zip)
{
    QString out;
    if (runZipcheck({QStringLiteral("info"), hostPath(zip)}, &out) != 0)
        return QJsonObject();
    return QJsonDocument::fromJson(out.toUtf8()).object();
}

QJsonObject nestedSizes(const QString& zip)
{
    QString out;
    if (runZipcheck({QStringLiteral("nested-sizes"), hostPath(zip)}, &out) != 0)
        return QJsonObject();
    return QJsonDocument::fromJson(out.toUtf8()).object();
}

QString sameButTimes(const QString& zip, const QString& other)
{
    QString out;
    const int rc = runZipcheck({QStringLiteral("same-but-times"), hostPath(zip), hostPath(other)}, &out);
    return rc == 0 ? QString() : QStringLiteral("zipcheck (%1): %2").arg(rc).arg(out.trimmed());
}

static QString checkEntry(const QStringList& args)
{
    QString out;
    const int rc = runZipcheck(QStringList{QStringLiteral("entry")} + args, &out);
    return rc == 0 ? QString() : QStringLiteral("zipcheck (%1): %2").arg(rc).arg(out.trimmed());
}

QString entryMatchesFile(const QString& zip, const QString& name, const QString& file,
                         bool prefixOnly)
{
    QStringList args{hostPath(zip), name, hostPath(file)};
    if (prefixOnly)
        args << QStringLiteral("--prefix");
    return checkEntry(args);
}

QString entryHasCrcOf(const QString& zip, const QString& name, const QString& file)
{
    return checkEntry({hostPath(zip), name, hostPath(file), QStringLiteral("--crc")});
}


namespace {

void readTimeZone()
{
#ifdef Q_OS_WIN
    _tzset();
#else
    tzset();
#endif
}

}

TzVariable::TzVariable(const QByteArray& tz)
    : old_(qgetenv("TZ"))
    , hadOld_(qEnvironmentVariableIsSet("TZ"))
{
    qputenv("TZ", tz);
    readTimeZone();
}

TzVariable::~TzVariable()
{
    if (hadOld_)
        qputenv("TZ", old_);
    else
        qunsetenv("TZ");
    readTimeZone();
}
