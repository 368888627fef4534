#include "server_error.h"

namespace {

bool IsCode(const QByteArray& text)
{
    if (text.isEmpty() || text.size() > 64)
        return false;
    for (const char c : text) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
                             || c == '_' || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

}

QString ServerErrorCode(const QByteArray& answerStart)
{
    // The service's error answers are all of one shape, <Error> first with
    // <Code> its first child; a scan for the two is all they need, and a
    // server that sends anything else gets no code shown rather than a
    // wrong one. (Qt's XML reader is not in every Qt build.)
    const int error = answerStart.indexOf("<Error>");
    if (error < 0)
        return QString();
    const int open = answerStart.indexOf("<Code>", error);
    const int next = answerStart.indexOf('<', error + 7);
    if (open < 0 || open != next)
        return QString();
    const int start = open + 6;
    const int close = answerStart.indexOf("</Code>", start);
    if (close < 0)
        return QString();
    const QByteArray code = answerStart.mid(start, close - start).trimmed();
    return IsCode(code) ? QString::fromLatin1(code) : QString();
}
