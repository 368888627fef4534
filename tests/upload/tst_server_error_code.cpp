// The service's error code as it is read from the start of an error answer:
// only a code of the service's own shape is shown, whatever a server sends.
#include "logupload/server_error.h"

#include <QtTest>

// Each row pairs the raw bytes of an answer with the code to be read from them; an empty string
// means that no code is taken.
class ServerErrorCodeTest : public QObject
{
    Q_OBJECT
private slots:
    void codes_data();
    void codes();
};

void ServerErrorCodeTest::codes_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("code");
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The code must be found past the XML declaration and the line breaks and indentation between
    // the tags.
    QTest::newRow("the service's answer")
        << head + "<Error>\n  <Code>NoSuchBucket</Code>\n  <Message>The specified bucket does not exist.</Message>\n"
                  "</Error>\n"
        << "NoSuchBucket";
    // The closing tag of Code has arrived, so the code is known to be whole although the document
    // is not.
    QTest::newRow("cut short after the code") << head + "<Error><Code>AccessDenied</Code><Mess" << "AccessDenied";
    QTest::newRow("spaces around it") << QByteArray("<Error><Code>  InvalidArgument\n</Code></Error>")
                                      << "InvalidArgument";
    // Without the closing tag this could be the start of a longer code, so nothing is taken.
    QTest::newRow("cut short in the code") << QByteArray("<Error><Code>AccessDen") << "";
    QTest::newRow("no Error element") << QByteArray("<Code>AccessDenied</Code>") << "";
    QTest::newRow("Code not the first child") << QByteArray("<Error><Message><Code>X</Code></Message></Error>")
                                              << "";
    QTest::newRow("markup in the code") << QByteArray("<Error><Code><b>X</b></Code></Error>") << "";
    QTest::newRow("not ASCII") << QByteArray("<Error><Code>Acc\xc3\xa9s</Code></Error>") << "";
    // The bytes are ESC [2J, which clears the screen of a terminal that prints them.
    QTest::newRow("a control character") << QByteArray("<Error><Code>A\x1b[2JB</Code></Error>") << "";
    // This row and the next fix the limit: 64 characters pass, and 65 give nothing rather than the
    // first 64.
    QTest::newRow("65 characters") << "<Error><Code>" + QByteArray(65, 'A') + "</Code></Error>" << "";
    QTest::newRow("64 characters") << "<Error><Code>" + QByteArray(64, 'A') + "</Code></Error>"
                                   << QString(64, 'A');
    QTest::newRow("empty") << QByteArray("<Error><Code></Code></Error>") << "";
    QTest::newRow("HTML") << QByteArray("<html><body>403 Forbidden</body></html>") << "";
    QTest::newRow("nothing") << QByteArray() << "";
}

void ServerErrorCodeTest::codes()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, code);
    // QString counts null and empty as equal, so either satisfies the rows that expect no code.
    QCOMPARE(ServerErrorCode(answer), code);
}

QTEST_GUILESS_MAIN(ServerErrorCodeTest)
#include "tst_server_error_code.moc"
