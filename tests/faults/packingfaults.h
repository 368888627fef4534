#ifndef TESTS_FAULTS_PACKINGFAULTS_H
#define TESTS_FAULTS_PACKINGFAULTS_H

#include <QByteArray>
#include <QList>
#include <QProcess>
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
// ZipLogs in one child per list of options, all packing dataDir at once:
// each is set up and waits (--go-on-stdin) until all are ready, then all
// are told to go together. In the order of `options`.
QList<Outcome> zipLogsInChildrenAtOnce(const QString& dataDir, const QList<QStringList>& options);

// rawzip.py: the zip `inner` of the upload archive holds exactly folder's
// files, names and contents compared as bytes. Empty, or what differs.
QString rawMatch(const QString& archive, const QString& inner, const QString& folder,
                 const QStringList& extra = QStringList());

QByteArray readAll(const QString& path);
// Incompressible content, so that archive sizes are known in advance.
void writeRandom(const QString& path, qint64 size, quint32 seed);
// A whole zip with one entry, written by Python's zipfile: what an older
// version's folder archive, or a file planted in its place, looks like to
// any reader.
bool writeZip(const QString& zip, const QString& entry, const QByteArray& content);

// Whether `dir` is on a filesystem that makes unnamed files (O_TMPFILE), so
// that a packer killed there leaves no temporary with a name.
bool hasUnnamedFiles(const QString& dir);
// Whether `name` is that of a temporary of the upload archive with a name:
// log_upload.zip.<6 letters or digits>.partial.
bool isNamedTemporary(const QString& name);

// What a data directory may hold beside its folders and log_upload.zip.
struct Allowed {
    // A packer was killed: its lock file stands until the next call takes it
    // over, and so do its temporaries where they had names.
    bool afterKill = false;
    // What the test put there itself.
    QStringList planted;
};

// Empty when the data directory holds nothing a packing may not leave: no
// folder archive of its own (log.zip, database.zip, dump.zip), no
// temporary, no lock file, nothing else but what `allowed` lets stand; and
// log_upload.zip holds `earlierArchive` unchanged (when that is not null).
// Otherwise what is wrong.
QString leftoversProblem(const QString& dataDir, const QByteArray& earlierArchive,
                         const Allowed& allowed = Allowed());

// Empty when the outcome is one of the two a packing may end in, and the
// data directory shows it: joined, without a message, log_upload.zip
// holding exactly `inner` (each a zip of its folder) and nothing else left;
// or failed, with 文件压缩失败 alone, log_upload.zip holding `earlierArchive`
// unchanged and nothing left that a failure may not leave. Neither sends a
// logUpload signal. Otherwise what is wrong.
QString settledProblem(const Outcome& outcome, const QString& dataDir, const QStringList& inner,
                       const QByteArray& earlierArchive);

// A process that keeps `link` a symbolic link to `target` (plant_link.py):
// made again and again, over whatever stands there, from start() until
// stop(), so that whatever looks at that name while it runs finds the link.
class LinkPlanter
{
public:
    LinkPlanter(const QString& link, const QString& target);
    ~LinkPlanter();
    // Once the link stands; false, with `why`, when it never did.
    bool start(QString* why);
    // How many times the link was made; -1 when the helper failed.
    int stop();

private:
    QProcess process_;
    QString link_;
    QString target_;
};

}

#endif
