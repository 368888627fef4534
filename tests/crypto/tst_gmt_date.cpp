#include "logupload/signing.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <QtTest>

#include <ctime>

namespace {
// The UTC fields of an instant by Qt's calendar, which covers the years 1000
// to 9999 on every platform (the Windows runtime breaks down no time before
// 1970 or after 3000).
std::tm utcFields(qint64 seconds)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    std::tm utc{};
    utc.tm_year = t.date().year() - 1900;
    utc.tm_mon = t.date().month() - 1;
    utc.tm_mday = t.date().day();
    utc.tm_wday = t.date().dayOfWeek() % 7;
    utc.tm_yday = t.date().dayOfYear() - 1;
    utc.tm_hour = t.time().hour();
    utc.tm_min = t.time().minute();
    utc.tm_sec = t.time().second();
    return utc;
}
} // namespace

// The Date header text: fixed instants broken down by Qt's calendar, expected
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

    const std::string text = FormatGmtDate(utcFields(seconds));
    QCOMPARE(QByteArray::fromStdString(text), expected);
    QCOMPARE(text.size(), size_t(29));
}

// The clock reading itself, checked against Qt's own clock around the call.
// The C runtime's time() reads the kernel's coarse clock, which may lag
// Qt's by up to a clock tick: across a second's turn it can still say the
// second before the one that Qt read just earlier.
void TestGmtDate::readsTheCurrentClock()
{
    const QString format = QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'");
    const QLocale c = QLocale::c();
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QString text = QString::fromStdString(MakeGmtDate());
    const QDateTime after = QDateTime::currentDateTimeUtc();
    const QStringList readings{c.toString(before.addSecs(-1), format), c.toString(before, format),
                               c.toString(after, format)};
    QVERIFY2(readings.contains(text), qPrintable(text + " / " + readings.join(" / ")));
}

QTEST_APPLESS_MAIN(TestGmtDate)
#include "tst_gmt_date.moc"
