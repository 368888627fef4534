#include "externalcheck.h"

#include <QProcess>
#include <QTemporaryDir>

namespace ExternalCheck {

namespace {

// Where zipcheck.py notes the archives the strict readers have passed, so
// that checking one archive several times reads it once; gone with the
// process.
QString passedArchives()
{
    static const QTemporaryDir dir;
    return dir.isValid() ? dir.filePath(QStringLiteral("passed")) : QString();
}

}

int run(const QString& program, const QStringList& args, QString* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // zipcheck.py's libzip reader, also when a test runs outside ctest.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("LIBZIP_CHECK")))
        environment.insert(QStringLiteral("LIBZIP_CHECK"), QStringLiteral(TEST_LIBZIP_CHECK));
    environment.insert(QStringLiteral("ZIPCHECK_PASSED"), passedArchives());
    p.setProcessEnvironment(environment);
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit) {
        if (output)
            *output = p.errorString();
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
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
    QStringList args{QStringLiteral("folder"), zip, folder};
    for (const QString& s : skipped)
        args << QStringLiteral("--skip") << s;
    if (!rootName.isEmpty())
        args << QStringLiteral("--root") << rootName;
    return zipcheck(args);
}

QString uploadArchiveMatches(const QString& zip, const QString& dataDir, const QStringList& inner)
{
    return zipcheck(QStringList{QStringLiteral("upload"), zip, dataDir} + inner);
}

QStringList entryNames(const QString& zip)
{
    QString out;
    if (run(QStringLiteral(TEST_PYTHON),
            {QStringLiteral(TEST_TOOLS_DIR "/zipcheck.py"), QStringLiteral("names"), zip}, &out) != 0)
        return {};
    return out.split('\n', Qt::SkipEmptyParts);
}

}
