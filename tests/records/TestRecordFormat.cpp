// SPDX-License-Identifier: MIT
#include "CsvExport.h"
#include "DataModel.h"
#include "RecordFormat.h"
#include "RecordImport.h"
#include "RecordJournal.h"
#include "RecordStore.h"
#include "RecordTable.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

class TestRecordFormat : public QObject
{
    Q_OBJECT

private slots:
    void timeTextAsQtFormatsIt_data();
    void timeTextAsQtFormatsIt();
    void epochTimesAroundChangesOfTheClocks_data();
    void epochTimesAroundChangesOfTheClocks();
    void everyUserReadsTheSameColumns_data();
    void everyUserReadsTheSameColumns();
};

void TestRecordFormat::timeTextAsQtFormatsIt_data()
{
    QTest::addColumn<QDateTime>("time");

    // In an order that changes the day, goes back and keeps the day at another hour, as a
    // recording's times do; and the dates where a calendar reckoning goes wrong.
    const QDate day(2026, 3, 14);
    QTest::newRow("morning") << QDateTime(day, QTime(9, 26, 5));
    QTest::newRow("same day, afternoon") << QDateTime(day, QTime(15, 0, 0, 999));
    QTest::newRow("next day") << QDateTime(day.addDays(1), QTime(9, 26, 5));
    QTest::newRow("back a day") << QDateTime(day, QTime(0, 0, 0));
    QTest::newRow("last second of the year") << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59));
    QTest::newRow("first second of the next") << QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0));
    QTest::newRow("leap day") << QDateTime(QDate(2028, 2, 29), QTime(12, 34, 56));
    QTest::newRow("no leap day in 1900") << QDateTime(QDate(1900, 3, 1), QTime(0, 0, 1));
    QTest::newRow("leap day of 2000") << QDateTime(QDate(2000, 2, 29), QTime(23, 59, 59, 1));
    QTest::newRow("first day of year 1") << QDateTime(QDate(1, 1, 1), QTime(0, 0, 0));
    QTest::newRow("last day of year 9999")
        << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999));
    QTest::newRow("before year 1") << QDateTime(QDate(-1, 12, 31), QTime(12, 0, 0));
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
    setRecordTimeMilliseconds(true);
    const QString withMilliseconds = recordTimeText(time);
    setRecordTimeMilliseconds(false);
    QCOMPARE(withMilliseconds, time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));

    // The same instant kept as ms since the epoch reads as local time.
    const qint64 msecs = time.isValid() ? time.toMSecsSinceEpoch() : RecordStore::noTime;
    const QDateTime local = time.isValid() ? QDateTime::fromMSecsSinceEpoch(msecs) : QDateTime();
    setRecordTimeMilliseconds(true);
    QCOMPARE(recordTimeText(msecs), local.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
    setRecordTimeMilliseconds(false);
    QCOMPARE(recordTimeText(msecs), local.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    // The chart's time of it: the same instant on the same clock.
    QCOMPARE(recordLocalTime(msecs), local);
    QCOMPARE(recordLocalTime(msecs).date(), local.date());
    QCOMPARE(recordLocalTime(msecs).time(), local.time());
}

void TestRecordFormat::epochTimesAroundChangesOfTheClocks_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("from"); // in UTC
    QTest::addColumn<int>("stepMs");

    // Walked across in steps, forwards, as a recording's rows come; the offset is taken once an
    // hour, so the hours the clocks change in must still read as the zone reads them.
    const QByteArray berlin = "Europe/Berlin";
    QTest::newRow("spring, minutes")
        << berlin << QDateTime(QDate(2026, 3, 28), QTime(22, 0), Qt::UTC) << 7 * 60 * 1000 + 13;
    QTest::newRow("spring, seconds")
        << berlin << QDateTime(QDate(2026, 3, 29), QTime(0, 50), Qt::UTC) << 997;
    QTest::newRow("autumn, minutes")
        << berlin << QDateTime(QDate(2026, 10, 24), QTime(22, 0), Qt::UTC) << 7 * 60 * 1000 + 13;
    QTest::newRow("autumn, seconds")
        << berlin << QDateTime(QDate(2026, 10, 25), QTime(0, 50), Qt::UTC) << 997;
    // An offset of 19 minutes 32 seconds that became one of 20 minutes.
    QTest::newRow("odd offset") << QByteArray("Europe/Amsterdam")
                                << QDateTime(QDate(1937, 6, 30), QTime(22, 0), Qt::UTC)
                                << 61 * 1000;
    QTest::newRow("half-hour zone")
        << QByteArray("Australia/Adelaide") << QDateTime(QDate(2026, 4, 4), QTime(15, 0), Qt::UTC)
        << 5 * 60 * 1000 + 1;
}

void TestRecordFormat::epochTimesAroundChangesOfTheClocks()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, from);
    QFETCH(int, stepMs);

    const QByteArray oldZone = qgetenv("TZ");
    qputenv("TZ", zone);
    tzset();
    setRecordTimeMilliseconds(true);
    QStringList got;
    QStringList wanted;
    QStringList gotIso;
    QStringList wantedIso;
    const qint64 start = from.toMSecsSinceEpoch();
    for (qint64 ms = start; ms < start + 3 * 3600 * 1000; ms += stepMs) {
        got << recordTimeText(ms);
        wanted << QDateTime::fromMSecsSinceEpoch(ms).toString(
            QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        // The ISO form with its offset, as the analysis columns write a row's time.
        gotIso << recordIsoTimeText(ms);
        wantedIso << recordIsoTimeText(QDateTime::fromMSecsSinceEpoch(ms));
    }
    setRecordTimeMilliseconds(false);
    if (oldZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldZone);
    tzset();
    QCOMPARE(got, wanted);
    QCOMPARE(gotIso, wantedIso);
}

void TestRecordFormat::everyUserReadsTheSameColumns_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("cell"); // of the second row below

    // Named by the column's title.
    QTest::newRow("No.") << int(RecordColumn::Number) << QStringLiteral("2");
    QTest::newRow("Date/Time") << int(RecordColumn::Time) << QStringLiteral("2026-12-20 10:15:31");
    QTest::newRow("Function") << int(RecordColumn::Function) << QStringLiteral("say \"F\"");
    QTest::newRow("Range") << int(RecordColumn::Range) << QStringLiteral("R 60");
    QTest::newRow("Value") << int(RecordColumn::Value) << QStringLiteral(" 1.234");
    QTest::newRow("Unit") << int(RecordColumn::Unit) << QStringLiteral("kΩ");
}

// Each column's text, as every one that writes or reads a record makes it: a new column, or
// a column moved, that one of them gets wrong shows here.
void TestRecordFormat::everyUserReadsTheSameColumns()
{
    QFETCH(int, column);
    QFETCH(QString, cell);
    const QString title = QString::fromUtf8(QTest::currentDataTag());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // Every text unlike the others, so that two columns swapped show.
    const QDateTime start(QDate(2026, 12, 20), QTime(10, 15, 30));
    const auto first = textReading(start, "DCV", "6", "0.000", "V");
    const auto second = textReading(start.addSecs(1), "say \"F\"", "R 60", " 1.234", "kΩ");
    DataModel table(recordColumns());
    table.appendRecord(*first);
    table.appendRecord(*second);
    const auto cellOf = [column](const DataModel &model) {
        return model.data(model.index(1, column)).toString();
    };

    QCOMPARE(recordColumnSourceTitles().value(column), title);
    QCOMPARE(recordColumns().value(column).title, title);
    QCOMPARE(table.headerData(column, Qt::Horizontal).toString(), title);
    QCOMPARE(cellOf(table), cell);
    // The live reading's cell, as meterlog writes it, is the recorded one's.
    QCOMPARE(recordCell(*second, 1, column).toString(), cell);

    // The export writes the cell; the import reads it back into the same column.
    const QString csv = dir.filePath(QStringLiteral("run.csv"));
    QVERIFY(exportCsv(&table, csv));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.value(0).split(',').value(column), title.toUtf8());
    QCOMPARE(lines.value(2).split(',').value(column), CsvExport::field(cell).toUtf8());
    RecordImport importer;
    QCOMPARE(importer.read(csv), RecordImport::Read);
    DataModel imported(recordColumns());
    imported.appendRecords(importer.takeRecords());
    QCOMPARE(cellOf(imported), cell);

    // The journal keeps what the table shows of a reading.
    const QString journalPath = dir.filePath(QStringLiteral("recording.journal"));
    {
        RecordJournal journal(journalPath);
        journal.append(*first);
        journal.append(*second);
        journal.flush();
    }
    RecordStore journaled;
    QVERIFY(RecordJournal::load(journalPath, &journaled, {}));
    DataModel recovered(recordColumns());
    recovered.appendRecords(std::move(journaled));
    QCOMPARE(cellOf(recovered), cell);
}

QTEST_GUILESS_MAIN(TestRecordFormat)
#include "TestRecordFormat.moc"
