#ifndef TOOLS_CLI_PROGRESS_LINE_H
#define TOOLS_CLI_PROGRESS_LINE_H

#include <QElapsedTimer>
#include <QString>

class QTextStream;

// One line on a terminal, redrawn in place with \r as a stage goes on:
//   Uploading  42%  431.2 MiB of 1.0 GiB  118.0 MiB/s
// the rate being the stage's average so far. Without a terminal it draws
// nothing.
class ProgressLine
{
public:
    // terminal: the stream to draw on, or null for none.
    explicit ProgressLine(QTextStream* terminal);

    void show(const QString& stage, qint64 done, qint64 total);
    // Blanks the line, so that the next output starts on a clean one; a
    // new stage starts its rate anew.
    void clear();

private:
    QTextStream* terminal_;
    QString stage_;
    QElapsedTimer clock_;
    int drawn_ = 0; // the length of what stands on the line
};

#endif
