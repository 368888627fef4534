#ifndef TESTS_FAULTS_PACKINGFAULTS_H
#define TESTS_FAULTS_PACKINGFAULTS_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the fault tests share: ZipLogs run here or in limited_packer, and the
// checks every fault ends with.
namespace PackingFaults {

struct Outcome {
    enum Kind { Finished, Killed, Unavailable, Broken };
    Kind kind = Broken;
    bool result = false;
    bool acted = false;      // the child's --do action was taken
    QStringList messages;    // logMessage texts, in order
    int uploads = 0;         // logUpload signals (ZipLogs must send none)
    QString output;          // the child's stdout and stderr
    qint64 peakMemory = -1;  // the child's peak resident memory in bytes, when measured
};

// ZipLogs through the public interface, in this process.
Outcome zipLogsHere();
// ZipLogs in a child process under the faults of limited_packer's options.
Outcome zipLogsInChild(const QString& dataDir, const QStringList& options);
// The same, with the child's peak resident memory as wait4 reports it.
Outcome zipLogsMeasured(const QString& dataDir, const QStringList& options);

// rawzip.py: the zip `inner` of the upload archive holds exactly folder's
// files, names and contents compared as bytes. Empty, or what differs.
QString rawMatch(const QString& archive, const QString& inner, const QString& folder,
                 const QStringList& extra = QStringList());

QByteArray readAll(const QString& path);
// Incompressible content, so that archive sizes are known in advance.
void writeRandom(const QString& path, qint64 size, quint32 seed);

// Empty when the data directory holds nothing a packing may not leave: no
// temporary file, every intermediate archive that stands is a whole zip of
// its folder, and log_upload.zip holds `earlierArchive` unchanged (when that
// is not null). Otherwise what is wrong.
QString leftoversProblem(const QString& dataDir, const QByteArray& earlierArchive);

// Empty when the outcome is one of the two a packing may end in, and the
// data directory shows it: joined, without a message, log_upload.zip
// holding exactly `inner` (each a zip of its folder) and nothing else left;
// or failed, with 文件压缩失败 alone, log_upload.zip holding `earlierArchive`
// unchanged and nothing left that a failure may not leave. Neither sends a
// logUpload signal. Otherwise what is wrong.
QString settledProblem(const Outcome& outcome, const QString& dataDir, const QStringList& inner,
                       const QByteArray& earlierArchive);

}

#endif
