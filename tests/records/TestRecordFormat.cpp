#include "RecordFormat.h"

#include <QDateTime>
#include <QtTest>

class TestRecordFormat : public QObject
{
    Q_OBJECT

private slots:
    void timeTextAsQtFormatsIt_data();
    void timeTextAsQtFormatsIt();
};

void TestRecordFormat::timeTextAsQtFormatsIt_data()
{
    QTest::addColumn<QDateTime>("time");

    // In this order: the formatter keeps the date of the time before, so the rows also check
    // that a new day, an earlier one and the same day at another hour come out right.
    const QDate day(2026, 3, 14);
    QTest::newRow("morning") << QDateTime(day, QTime(9, 26, 5));
    QTest::newRow("same day, afternoon") << QDateTime(day, QTime(15, 0, 0, 999));
    QTest::newRow("next day") << QDateTime(day.addDays(1), QTime(9, 26, 5));
    QTest::newRow("back a day") << QDateTime(day, QTime(0, 0, 0));
    QTest::newRow("last second of the year") << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59));
    QTest::newRow("first second of the next") << QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0));
    QTest::newRow("leap day") << QDateTime(QDate(2028, 2, 29), QTime(12, 34, 56));
    QTest::newRow("three-digit year") << QDateTime(QDate(987, 6, 5), QTime(4, 3, 2));
    QTest::newRow("five-digit year") << QDateTime(QDate(12026, 1, 2), QTime(3, 4, 5));
    QTest::newRow("UTC") << QDateTime(day, QTime(23, 30, 0), Qt::UTC);
    QTest::newRow("fixed offset") << QDateTime(day, QTime(1, 2, 3), Qt::OffsetFromUTC, -5 * 3600);
    QTest::newRow("no time") << QDateTime();
    QTest::newRow("after no time") << QDateTime(day, QTime(9, 26, 6));
}

void TestRecordFormat::timeTextAsQtFormatsIt()
{
    QFETCH(QDateTime, time);
    QCOMPARE(recordTimeText(time), time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

QTEST_GUILESS_MAIN(TestRecordFormat)
#include "TestRecordFormat.moc"
