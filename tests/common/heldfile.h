#ifndef TESTS_COMMON_HELDFILE_H
#define TESTS_COMMON_HELDFILE_H

#include <QProcess>
#include <QString>

// A file or folder that another process holds open while the object lives
// (hold_file_windows.cpp, hold_file_posix.cpp say how).
class HeldFile
{
public:
    HeldFile(const QString& path, const QString& how);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Whether the other process holds it; else what it said.
    bool isHeld() const { return held_; }
    QString errorString() const { return error_; }

private:
    QProcess process_;
    bool held_ = false;
    QString error_;
};

#endif
