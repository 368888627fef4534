#ifndef TESTS_COMMON_EXTERNALCHECK_H
#define TESTS_COMMON_EXTERNALCHECK_H

#include <QString>
#include <QStringList>

// Checks done by tools independent of the code under test (see zipcheck.py):
// every archive is read by Info-ZIP's unzip, 7-Zip and libzip's consistency
// check, and its contents by Python's zipfile, on the build machine. Each
// returns the empty string when the archive matches, or the reason why not.
namespace ExternalCheck {

// zip holds exactly folder's regular files and empty subfolders, under
// rootName (empty: the folder's own name), with the same bytes.
QString zipMatchesFolder(const QString& zip, const QString& folder,
                         const QStringList& skipped = QStringList(),
                         const QString& rootName = QString());

// zip holds exactly `inner` (e.g. log.zip, database.zip) in that order,
// each a zip matching the folder of that name in dataDir.
QString uploadArchiveMatches(const QString& zip, const QString& dataDir, const QStringList& inner);

// The entry names of zip, as Python reads them (none when a strict reader
// refuses it).
QStringList entryNames(const QString& zip);

// Runs a program of the build machine (buildmachine.h: paths in `args` are
// its paths); returns its exit code (-1 if it could not run) and fills
// output with what it printed on stdout and stderr.
int run(const QString& program, const QStringList& args, QString* output = nullptr);

}

#endif
