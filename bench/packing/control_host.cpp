// ZipDirArchives through a BrevakControl, as logupload packs a data
// directory, for cancel_latency.py:
//
//   control_host DATA_DIR [--cancel-at FRACTION | --cancel-after MS] [--no-control]
//
// Packs DATA_DIR's log, database and dump (which may be missing) into
// DATA_DIR/log_upload.zip. With --cancel-at, another thread cancels the
// call once the bytes read reach FRACTION of the total (0: at the first
// report, once the folders are walked; 1: at the last piece read, with the
// writes of the last entry still to come); with --cancel-after, MS ms after
// the call began. --no-control makes the call without a control, for its
// time alone.
//
// Prints one "key value" line each: result (true|false), error (a
// BrevakControl::Error), call_ms, prewalk_ms (from the call to its first
// report), total (bytes), reports, cancel_to_return_ms (from the moment
// cancel() was called to the call's return), and the process's open
// descriptors and threads before and after the call (fds_before,
// fds_after, threads_before, threads_after). Exits 0 once the call has
// returned, 2 on bad usage.
#include <brevak/brevak.h>
#include <brevak/brevakcontrol.h>

#include <QDir>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

int entriesIn(const char* folder)
{
    return QDir(QString::fromLatin1(folder)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}

// Cancels the control from a thread of its own when told to, or at a
// deadline, and notes when it did.
class Canceller
{
public:
    void start(BrevakControl* control, Clock::time_point deadline)
    {
        control_ = control;
        thread_ = std::thread([this, deadline] { run(deadline); });
    }
    void now()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        go_ = true;
        wake_.notify_one();
    }
    // After the call: lets the thread end, and says when it cancelled.
    bool finish(Clock::time_point* at)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            over_ = true;
            wake_.notify_one();
        }
        if (thread_.joinable())
            thread_.join();
        *at = cancelledAt_;
        return cancelled_;
    }

private:
    void run(Clock::time_point deadline)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_until(lock, deadline, [this] { return go_ || over_; });
        if (over_)
            return;
        cancelledAt_ = Clock::now();
        control_->cancel();
        cancelled_ = true;
    }

    BrevakControl* control_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool go_ = false;
    bool over_ = false;
    bool cancelled_ = false;
    Clock::time_point cancelledAt_;
};

class TimedControl : public BrevakControl
{
public:
    TimedControl(double cancelAt, Canceller* canceller)
        : cancelAt_(cancelAt)
        , canceller_(canceller)
    {
    }
    Clock::time_point firstReport;
    qint64 total = 0;
    long reports = 0;

protected:
    void progress(qint64 read, qint64 bytesTotal) override
    {
        if (reports++ == 0) {
            firstReport = Clock::now();
            total = bytesTotal;
        }
        if (cancelAt_ >= 0 && !asked_ && double(read) >= cancelAt_ * double(bytesTotal)) {
            asked_ = true;
            canceller_->now();
        }
    }

private:
    double cancelAt_;
    Canceller* canceller_;
    bool asked_ = false;
};

}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    double cancelAt = -1;
    double cancelAfter = -1;
    bool withControl = true;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cancel-at") == 0 && i + 1 < argc)
            cancelAt = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--cancel-after") == 0 && i + 1 < argc)
            cancelAfter = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--no-control") == 0)
            withControl = false;
        else
            return 2;
    }
    const QString dataDir = QString::fromLocal8Bit(argv[1]);
    QList<BrevakFolder> folders;
    for (const char* name : {"log", "database", "dump"}) {
        BrevakFolder folder;
        folder.folder = dataDir + "/" + name;
        folder.entryName = QString::fromLatin1(name) + ".zip";
        folder.optional = std::strcmp(name, "dump") == 0;
        folders << folder;
    }
    const QString target = dataDir + "/log_upload.zip";

    Brevak brevak;
    const int fdsBefore = entriesIn("/proc/self/fd");
    const int threadsBefore = entriesIn("/proc/self/task");
    Canceller canceller;
    TimedControl control(cancelAt, &canceller);
    const Clock::time_point start = Clock::now();
    if (cancelAt >= 0 || cancelAfter >= 0)
        canceller.start(&control, cancelAfter >= 0 ? start + std::chrono::microseconds(qint64(cancelAfter * 1000))
                                                   : Clock::time_point::max());
    const bool result = withControl ? brevak.ZipDirArchives(folders, target, "", &control)
                                    : brevak.ZipDirArchives(folders, target, "");
    const Clock::time_point end = Clock::now();
    Clock::time_point cancelledAt;
    const bool cancelled = canceller.finish(&cancelledAt);

    std::printf("result %s\nerror %d\ncall_ms %.3f\n", result ? "true" : "false", int(control.error()),
                msBetween(start, end));
    if (control.reports > 0)
        std::printf("prewalk_ms %.3f\ntotal %lld\nreports %ld\n", msBetween(start, control.firstReport),
                    static_cast<long long>(control.total), control.reports);
    if (cancelled)
        std::printf("cancel_to_return_ms %.3f\n", msBetween(cancelledAt, end));
    std::printf("fds_before %d\nfds_after %d\nthreads_before %d\nthreads_after %d\n", fdsBefore,
                entriesIn("/proc/self/fd"), threadsBefore, entriesIn("/proc/self/task"));
    return 0;
}
