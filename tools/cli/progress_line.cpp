#include "progress_line.h"

#include "size_text.h"

#include <QTextStream>

namespace {

// Before this the average says more of the start than of the stage.
constexpr qint64 kRateAfterMs = 200;

}

ProgressLine::ProgressLine(QTextStream* terminal)
    : terminal_(terminal)
{
}

void ProgressLine::show(const QString& stage, qint64 done, qint64 total)
{
    if (!terminal_)
        return;
    if (stage != stage_) {
        stage_ = stage;
        clock_.start();
    }
    const int percent = total > 0 ? int(done * 100 / total) : 100;
    QString text = QStringLiteral("%1 %2%  %3 of %4")
                       .arg(stage, -9)
                       .arg(percent, 3)
                       .arg(SizeText(done), SizeText(total));
    const qint64 ms = clock_.elapsed();
    if (ms >= kRateAfterMs)
        text += "  " + SizeText(done * 1000 / ms) + "/s";
    // What is longer of the line before is blanked.
    const int length = text.size();
    if (length < drawn_)
        text += QString(drawn_ - length, QLatin1Char(' '));
    *terminal_ << "\r" << text;
    terminal_->flush();
    drawn_ = length;
}

void ProgressLine::clear()
{
    stage_.clear();
    if (!terminal_ || drawn_ == 0)
        return;
    *terminal_ << "\r" << QString(drawn_, QLatin1Char(' ')) << "\r";
    terminal_->flush();
    drawn_ = 0;
}
