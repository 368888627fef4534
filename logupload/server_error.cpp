#include "server_error.h"

#include <QXmlStreamReader>

namespace {

bool IsCode(const QString& text)
{
    if (text.isEmpty() || text.size() > 64)
        return false;
    for (const QChar c : text) {
        const bool ascii = c.unicode() < 0x80 && (c.isLetterOrNumber() || c == QLatin1Char('.')
                                                  || c == QLatin1Char('_') || c == QLatin1Char('-'));
        if (!ascii)
            return false;
    }
    return true;
}

}

QString ServerErrorCode(const QByteArray& answerStart)
{
    QXmlStreamReader xml(answerStart);
    // The root must be <Error>; its first <Code> child holds the code. A
    // body cut short after the code still gives it.
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("Error"))
        return QString();
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("Code")) {
            const QString code = xml.readElementText().trimmed();
            return IsCode(code) ? code : QString();
        }
        xml.skipCurrentElement();
    }
    return QString();
}
