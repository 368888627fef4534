#ifndef LOGUPLOAD_ARCHIVE_BODY_H
#define LOGUPLOAD_ARCHIVE_BODY_H

#include <QFile>
#include <QIODevice>

#include <memory>

// The body of one upload: the archive file as it stands when the upload
// starts, read from the open file while the request runs, so that an archive
// of any size goes out in bounded memory. Its length is the file's size at
// opening and never changes: bytes appended later are not sent, and a file
// that ends early (truncated under the upload) makes the read fail instead
// of ending the body short, so the request fails rather than storing a
// shortened object. Random access, so the network layer can rewind it when it
// sends the request again on a fresh connection.
class ArchiveBody : public QIODevice
{
    Q_OBJECT
public:
    // The archive at path, opened read-only; null when it can't be opened.
    static std::unique_ptr<ArchiveBody> Open(const QString& path);

    bool isSequential() const override;
    qint64 size() const override;
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    ArchiveBody() = default;

    QFile file_;
    qint64 size_ = 0;
};

#endif
