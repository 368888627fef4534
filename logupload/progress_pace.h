#ifndef LOGUPLOAD_PROGRESS_PACE_H
#define LOGUPLOAD_PROGRESS_PACE_H

#include <QElapsedTimer>
#include <QtGlobal>

// Which progress reports are passed on: about ten a second at most, never
// one going back, and the one that reaches the total always.
class ProgressPace
{
public:
    // Whether (done, total) is to be reported; if so, it counts as reported.
    bool due(qint64 done, qint64 total)
    {
        if (reported_ >= 0 && done <= reported_)
            return false;
        if (reported_ >= 0 && done < total && clock_.isValid() && clock_.elapsed() < kIntervalMs)
            return false;
        reported_ = done;
        clock_.start();
        return true;
    }

private:
    static constexpr qint64 kIntervalMs = 100;

    QElapsedTimer clock_;
    qint64 reported_ = -1;
};

#endif
