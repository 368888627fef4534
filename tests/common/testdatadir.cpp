#include "testdatadir.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

TestDataDir::TestDataDir()
    : hadXdg_(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    , oldApplication_(QCoreApplication::applicationName())
{
    oldXdg_ = qgetenv("XDG_DATA_HOME");
    if (QCoreApplication::organizationName().isEmpty())
        QCoreApplication::setOrganizationName(QStringLiteral("LogUploadTests"));
#ifdef Q_OS_WIN
    // The temporary folder's name is unique; the folder itself stays unused.
    QCoreApplication::setApplicationName(QStringLiteral("host-") + QDir(root_.path()).dirName());
#else
    if (QCoreApplication::applicationName().isEmpty())
        QCoreApplication::setApplicationName(QStringLiteral("host"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root_.path()));
#endif
    path_ = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(path_);
}

TestDataDir::~TestDataDir()
{
    // Make anything a test locked down removable again.
    QDirIterator it(path_, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    while (it.hasNext()) {
        const QString entry = it.next();
        QFile::setPermissions(entry, QFile::permissions(entry) | QFile::ReadOwner | QFile::WriteOwner
                                         | (it.fileInfo().isDir() ? QFile::ExeOwner : QFile::Permissions()));
    }
#ifdef Q_OS_WIN
    QDir(path_).removeRecursively();
    QCoreApplication::setApplicationName(oldApplication_);
#else
    if (hadXdg_)
        qputenv("XDG_DATA_HOME", oldXdg_);
    else
        qunsetenv("XDG_DATA_HOME");
#endif
}

bool TestDataDir::isValid() const
{
#ifdef Q_OS_WIN
    return root_.isValid() && QDir(path_).dirName().startsWith(QStringLiteral("host-"));
#else
    return root_.isValid() && path_.startsWith(root_.path());
#endif
}

QString TestDataDir::path() const
{
    return path_;
}

QString TestDataDir::writeFile(const QString& relative, const QByteArray& content) const
{
    const QString full = path_ + "/" + relative;
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write test file %s", qPrintable(full));
    return full;
}

QString TestDataDir::makeDir(const QString& relative) const
{
    const QString full = path_ + "/" + relative;
    QDir().mkpath(full);
    return full;
}
