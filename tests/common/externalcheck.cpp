#include "externalcheck.h"

#include "buildmachine.h"

#include <QTemporaryDir>

namespace ExternalCheck {

namespace {

// Where zipcheck.py notes the archives the strict readers have passed, so
// that checking one archive several times reads it once; gone with the
// process.
QString passedArchives()
{
    static const QTemporaryDir dir;
    return dir.isValid() ? hostPath(dir.filePath(QStringLiteral("passed"))) : QString();
}

}

int run(const QString& program, const QStringList& args, QString* output)
{
    HostProcess p;
    p.setMergedChannels(true);
    // zipcheck.py's libzip reader, also when a test runs outside ctest.
    const QString libzipCheck = qEnvironmentVariable("LIBZIP_CHECK", QStringLiteral(TEST_LIBZIP_CHECK));
    p.setEnvironment({{QStringLiteral("LIBZIP_CHECK"), libzipCheck},
                      {QStringLiteral("ZIPCHECK_PASSED"), passedArchives()}});
    const bool finished = p.start(program, args) && p.waitForFinished(600000);
    const QByteArray printed = p.readAllStandardOutput();
    if (!finished || p.exitCode() < 0) {
        if (output)
            *output = p.errorString() + QString::fromUtf8(printed);
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(printed);
    return p.exitCode();
}

static QString zipcheck(const QStringList& args)
{
    QString out;
    const int rc = run(QStringLiteral(TEST_PYTHON),
                       QStringList() << QStringLiteral(TEST_TOOLS_DIR "/zipcheck.py") << args, &out);
    if (rc == 0)
        return QString();
    return out.isEmpty() ? QStringLiteral("zipcheck failed with %1").arg(rc) : out.trimmed();
}

QString zipMatchesFolder(const QString& zip, const QString& folder, const QStringList& skipped,
                         const QString& rootName)
{
    QStringList args{QStringLiteral("folder"), hostPath(zip), hostPath(folder)};
    for (const QString& s : skipped)
        args << QStringLiteral("--skip") << s;
    if (!rootName.isEmpty())
        args << QStringLiteral("--root") << rootName;
    return zipcheck(args);
}

QString uploadArchiveMatches(const QString& zip, const QString& dataDir, const QStringList& inner)
{
    return zipcheck(QStringList{QStringLiteral("upload"), hostPath(zip), hostPath(dataDir)} + inner);
}

QStringList entryNames(const QString& zip)
{
    QString out;
    if (run(QStringLiteral(TEST_PYTHON),
            {QStringLiteral(TEST_TOOLS_DIR "/zipcheck.py"), QStringLiteral("names"), hostPath(zip)}, &out) != 0)
        return {};
    return out.split('\n', Qt::SkipEmptyParts);
}

}
