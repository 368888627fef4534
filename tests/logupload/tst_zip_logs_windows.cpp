// ZipLogs and UploadFile for an application whose data directory Win32 names
// otherwise than it is spelled (Windows drops the full stop that ends a
// folder's name) or past 260 characters, with its files written by Qt's own
// calls, as the application writes them. Only the public header and the
// shared library; the upload archive is read back by Info-ZIP's unzip,
// 7-Zip, libzip and Python's zipfile, and as the local receiver stored it.
#include <logupload/logupload.h>

#include "common/externalcheck.h"
#include "common/receiver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

class ZipLogsWindowsTest : public QObject
{
    Q_OBJECT
private slots:
    void packsWhereQtWrote_data();
    void packsWhereQtWrote();
};

namespace {

// The application's names for one case, and its data directory gone after
// it (also before it: a run that was cut short leaves one behind).
class ApplicationNames
{
public:
    ApplicationNames(const QString& organization, const QString& application)
        : oldOrganization_(QCoreApplication::organizationName())
        , oldApplication_(QCoreApplication::applicationName())
    {
        QCoreApplication::setOrganizationName(organization);
        QCoreApplication::setApplicationName(application);
        QDir(dataDir()).removeRecursively();
    }
    ~ApplicationNames()
    {
        const QString data = dataDir();
        QDir(data).removeRecursively();
        QDir().rmdir(QFileInfo(data).absolutePath());  // the organization's, unless another holds it
        QCoreApplication::setOrganizationName(oldOrganization_);
        QCoreApplication::setApplicationName(oldApplication_);
    }
    static QString dataDir() { return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation); }

private:
    QString oldOrganization_;
    QString oldApplication_;
};

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && f.open(QIODevice::WriteOnly)
           && f.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}

void ZipLogsWindowsTest::packsWhereQtWrote_data()
{
    QTest::addColumn<QString>("organization");
    QTest::addColumn<QString>("application");
    QTest::addColumn<int>("minimumLength");  // of the data directory's path: the application's name grows to it
    QTest::newRow("organization ending in a full stop") << "Example Co., Ltd." << "Viewer" << 0;
    // Followed by more, as the data directory's files are, a name keeps its
    // trailing space, and Qt keeps it where it ends the path too.
    QTest::newRow("application ending in a space") << "Example Co., Ltd." << "Viewer " << 0;
    QTest::newRow("past 260 characters") << "Example Co., Ltd." << "Viewer-" << 270;
}

void ZipLogsWindowsTest::packsWhereQtWrote()
{
    QFETCH(QString, organization);
    QFETCH(QString, application);
    QFETCH(int, minimumLength);
    {
        const ApplicationNames probe(organization, application);
        application += QString(qMax(0, minimumLength - int(probe.dataDir().size())), QLatin1Char('x'));
    }
    const ApplicationNames names(organization, application);
    const QString dataDir = names.dataDir();
    QVERIFY(dataDir.size() >= minimumLength);
    QVERIFY2(application.size() < 256, "longer than a folder's name may be");

    QByteArray lines;
    for (int i = 0; i < 2000; ++i)
        lines += "2026-12-22 10:15:" + QByteArray::number(i % 60) + " INFO  viewer: page " + QByteArray::number(i) + "\n";
    QVERIFY(writeFile(dataDir + "/log/viewer.log", lines));
    QVERIFY(writeFile(dataDir + "/log/2026/12/older.log", "older\n"));
    QVERIFY(QDir().mkpath(dataDir + "/log/empty"));
    QVERIFY(writeFile(dataDir + "/database/viewer.db", QByteArray(100000, '\x5a')));
    QVERIFY(writeFile(dataDir + "/dump/crash.dmp", QByteArray(70000, '\0') + lines));

    Receiver receiver;
    QVERIFY2(receiver.start(), qPrintable(receiver.errorString()));
    std::unique_ptr<LogUpload> uploader(LogUpload::CreateInstance());
    QVERIFY(uploader);
    QSignalSpy messages(uploader.get(), &LogUpload::logMessage);
    QSignalSpy uploaded(uploader.get(), &LogUpload::logUpload);
    uploader->SetUploadParams(receiver.options().keyId, receiver.options().secret, receiver.host());

    QVERIFY(uploader->ZipLogs());
    const QString archive = dataDir + "/log_upload.zip";
    // With a separator after it: the name the build machine gets for a path
    // that ends in a space, as Win32 takes it, has none.
    QCOMPARE(ExternalCheck::uploadArchiveMatches(archive, dataDir + "/", {"log.zip", "database.zip", "dump.zip"}),
             QString());

    uploader->UploadFile("reports/viewer.zip");
    QVERIFY(uploaded.count() > 0 || uploaded.wait(120000));
    QCOMPARE(messages.count(), 0);
    QCOMPARE(uploaded.first().first().toBool(), true);
    const QByteArray stored = receiver.object("reports/viewer.zip");
    QVERIFY(!stored.isEmpty());
    QVERIFY(stored == readFile(archive));
}

QTEST_GUILESS_MAIN(ZipLogsWindowsTest)
#include "tst_zip_logs_windows.moc"
