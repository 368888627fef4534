#ifndef TESTS_COMMON_TESTDATADIR_H
#define TESTS_COMMON_TESTDATADIR_H

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A fresh per-user data directory for one test case, where QStandardPaths'
// AppLocalDataLocation lands: on Linux XDG_DATA_HOME points into a temporary
// folder; on Windows, where Qt asks the system for AppData\Local, the
// application gets a name of its own for the test case. The folder and its
// contents are removed when the object goes away.
class TestDataDir
{
public:
    TestDataDir();
    ~TestDataDir();

    bool isValid() const;
    // The folder the library will use (created, empty).
    QString path() const;
    // dataDir + "/" + relative, with parent folders created.
    QString writeFile(const QString& relative, const QByteArray& content) const;
    QString makeDir(const QString& relative) const;

private:
    QTemporaryDir root_;
    QByteArray oldXdg_;
    bool hadXdg_;
    QString oldApplication_;
    QString path_;
};

#endif
