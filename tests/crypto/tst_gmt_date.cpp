#include "logupload/signing.h"

#include <QDateTime>
#include <QLocale>
#include <QtTest>

#include <ctime>

// The Date header text: fixed instants broken down by the C library, expected
// texts from GNU date: date -u -d @SECONDS '+%a, %d %b %Y %H:%M:%S GMT'.
class TestGmtDate : public QObject {
    Q_OBJECT

private slots:
    void formatsFixedInstants_data();
    void formatsFixedInstants();
    void readsTheCurrentClock();
};

void TestGmtDate::formatsFixedInstants_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("leading zeros") << qint64(1551773347) << QByteArray("Tue, 05 Mar 2019 08:09:07 GMT");
    QTest::newRow("sunday") << qint64(1552262399) << QByteArray("Sun, 10 Mar 2019 23:59:59 GMT");
    QTest::newRow("saturday") << qint64(1552132800) << QByteArray("Sat, 09 Mar 2019 12:00:00 GMT");
    QTest::newRow("january, epoch") << qint64(0) << QByteArray("Thu, 01 Jan 1970 00:00:00 GMT");
    QTest::newRow("december") << qint64(1577754123) << QByteArray("Tue, 31 Dec 2019 01:02:03 GMT");
    QTest::newRow("year 1000") << qint64(-30610224000) << QByteArray("Wed, 01 Jan 1000 00:00:00 GMT");
    QTest::newRow("year 9999") << qint64(253402300799) << QByteArray("Fri, 31 Dec 9999 23:59:59 GMT");
}

void TestGmtDate::formatsFixedInstants()
{
    QFETCH(qint64, seconds);
    QFETCH(QByteArray, expected);

    const std::time_t instant = static_cast<std::time_t>(seconds);
    std::tm utc{};
    QVERIFY(gmtime_r(&instant, &utc) != nullptr);
    const std::string text = FormatGmtDate(utc);
    QCOMPARE(QByteArray::fromStdString(text), expected);
    QCOMPARE(text.size(), size_t(29));
}

// The clock reading itself, checked against Qt's own clock around the call.
void TestGmtDate::readsTheCurrentClock()
{
    const QString format = QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'");
    const QLocale c = QLocale::c();
    const QString before = c.toString(QDateTime::currentDateTimeUtc(), format);
    const QString text = QString::fromStdString(MakeGmtDate());
    const QString after = c.toString(QDateTime::currentDateTimeUtc(), format);
    QVERIFY2(text == before || text == after, qPrintable(text + " / " + before + " / " + after));
}

QTEST_APPLESS_MAIN(TestGmtDate)
#include "tst_gmt_date.moc"
