#include "heldfile.h"

#include <QDir>

HeldFile::HeldFile(const QString& path, const QString& how)
{
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral(TEST_HOLD_FILE), {QDir::toNativeSeparators(path), how});
    while (process_.waitForReadyRead(20000) && !process_.canReadLine()) {
    }
    const QByteArray said = process_.readLine().trimmed();
    held_ = said == "held";
    error_ = held_ ? QString() : QStringLiteral("hold_file %1 %2: %3").arg(path, how, QString::fromUtf8(said));
}

HeldFile::~HeldFile()
{
    process_.closeWriteChannel();
    if (!process_.waitForFinished(10000))
        process_.kill();
    process_.waitForFinished(5000);
}
