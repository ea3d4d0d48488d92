// SPDX-License-Identifier: MIT
#include "AnalysisColumns.h"
#include "CsvExport.h"
#include "DataModel.h"
#include "DmmData.h"
#include "ModeEntry.h"
#include "ModeTables.h"
#include "RecordFormat.h"
#include "RecordImport.h"
#include "RecordTable.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <memory>
#include <sys/stat.h>

namespace {

const QByteArray header = "No.,Date/Time,Function,Range,Value,Unit\n";
const QByteArray analysisHeader =
    "No.,Date/Time,Function,Range,Value,Unit,ISO Time,Base Value,Base Unit,Flags\n";

// The table's cells, row by row, as the view shows them.
QList<QStringList> cells(const DataModel &model)
{
    // Reads through data() with its default role, so a comparison of two such tables compares
    // texts only: two times that differ by milliseconds look equal while the milliseconds are not
    // shown.
    QList<QStringList> rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < model.columnCount(); ++c)
            row << model.data(model.index(r, c)).toString();
        rows << row;
    }
    return rows;
}

// The process's time zone for a while: the TZ the tests run with comes back when it goes.
class TimeZoneForTest
{
public:
    // qgetenv() gives a null array for a variable that is not set and an empty one for a variable
    // set to nothing; m_old keeps that difference for the destructor. The old value has to be read
    // before the new one is put.
    explicit TimeZoneForTest(const char *zone) : m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // The C library keeps the zone it last worked out, so a changed TZ is taken up here rather
        // than at some later call.
        tzset();
    }
    // Puts back an unset variable as unset, since an empty TZ is not the same as none: without one
    // the system's own zone applies. As a destructor it also runs when a failed QCOMPARE leaves
    // the test early.
    ~TimeZoneForTest()
    {
        if (m_old.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_old);
        tzset();
    }

private:
    QByteArray m_old;
};

} // namespace

// Reading recordings back: what the export writes comes back cell for cell, the mode entry
// of each reading is found again, and anything the export would never write is refused with
// the line it is on.
class TestRecordImport : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each data row and cleanup() after it, also when the row failed, so
    // what one row changes in shared state does not reach the next.
    void init();
    void cleanup();

    void exportComesBackCellForCell_data();
    void exportComesBackCellForCell();
    void acceptedForms_data();
    void acceptedForms();
    void malformed_data();
    void malformed();
    void missingFile();
    void notARegularFile_data();
    void notARegularFile();
    void modeEntriesAndValues_data();
    void modeEntriesAndValues();
    void progressAndCancel();
    void timesAroundAChangeOfTheClocks();
    void isoTimeSettlesTheRepeatedHour();

private:
    QString write(const QByteArray &content) const;
    // The records read from the content, as a table; fails the test when it is refused.
    QList<QStringList> imported(const QByteArray &content, const QStringList &titles = {});

    // One folder for the whole run, removed with the test object. Files in it outlive the row that
    // made them, so a name used twice meets the earlier file.
    QTemporaryDir m_dir;
    // Importers are handed a pointer to this, so the table selected in it when a file is read
    // decides which mode entries can be found.
    ModeTables m_tables;
};

void TestRecordImport::init()
{
    QVERIFY(m_dir.isValid());
    // Selected anew for each row because modeEntriesAndValues() switches to another model; without
    // this the outcome of a test would depend on which one ran before it.
    m_tables.selectModeTable(QStringLiteral("RX730F"));
}

void TestRecordImport::cleanup()
{
    // The setting belongs to the process, not to this object. It is taken back here rather than at
    // the end of a test, because a failed QCOMPARE returns at once and would skip a line placed
    // there.
    setRecordTimeMilliseconds(false);
}

// Each call overwrites the same in.csv, so a path from an earlier call then leads to the new
// content. The file is closed when the local QFile goes, which is before the caller can open the
// path for reading.
QString TestRecordImport::write(const QByteArray &content) const
{
    const QString path = m_dir.filePath(QStringLiteral("in.csv"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    return path;
}

// Empty titles stand for the importer's own. The QtTest macros return without a value and so
// cannot be used in a function that returns a table; a refusal is logged with its line and turned
// into a table of the single cell "<refused>", which matches no expected row. Even the case that
// expects no rows then fails, as it gets one.
QList<QStringList> TestRecordImport::imported(const QByteArray &content, const QStringList &titles)
{
    RecordImport importer(&m_tables, titles);
    const RecordImport::Result result = importer.read(write(content));
    if (result != RecordImport::Read) {
        qWarning("refused: line %d: %s", importer.errorLine(), qPrintable(importer.errorString()));
        return {{QStringLiteral("<refused>")}};
    }
    DataModel model(recordColumns());
    model.appendRecords(importer.takeRecords());
    return cells(model);
}

// Each row sets the two switches of the export and the number of readings. The two are crossed
// because either one alone is enough to carry milliseconds: in the Date/Time text, or in the ISO
// time of the analysis columns.
void TestRecordImport::exportComesBackCellForCell_data()
{
    QTest::addColumn<bool>("milliseconds");
    QTest::addColumn<bool>("analysis");
    QTest::addColumn<int>("rows");
    QTest::newRow("seconds") << false << false << 600;
    QTest::newRow("milliseconds") << true << false << 600;
    QTest::newRow("seconds, analysis columns") << false << true << 600;
    QTest::newRow("milliseconds, analysis columns") << true << true << 600;
    // Lines, quoted line breaks among them, that straddle the blocks the file is read in.
    QTest::newRow("a file of several blocks") << true << false << 30000;
}

void TestRecordImport::exportComesBackCellForCell()
{
    QFETCH(bool, milliseconds);
    QFETCH(bool, analysis);
    QFETCH(int, rows);
    setRecordTimeMilliseconds(milliseconds);
    setRecordAnalysisColumns(analysis);

    // The odd 125 ms make lost milliseconds visible. Row 3 is 3 * 333 = 999 ms after row 0, at
    // 10:15:31.124. Written in whole seconds the two read 10:15:30 and 10:15:31, so they come back
    // 1000 ms apart; with milliseconds or an ISO time they come back 999 ms apart.
    const QDateTime start(QDate(2026, 12, 20), QTime(10, 15, 30, 125));
    DataModel original(recordColumns());
    // Texts that need quoting, blanks kept, a non-ASCII unit, an overload.
    const QStringList functions = {"DCV", "a,b", "say \"hi\"", "two\nlines", "cr\rhere", "RES"};
    // The remainders by 6, 7, 5, 3 and 2 run against each other, so that a function needing quotes
    // meets plain values, overloads and both units in turn.
    for (int i = 0; i < rows; ++i) {
        const QString function = functions.at(i % functions.size());
        // Every seventh value is an overload text with its blanks, matched by the overload of -1
        // set below. The others are multiples of 0.25; the largest, 29999 * 0.25 = 7499.75, has
        // just the six significant digits that QString::number() keeps by default.
        const QString value = i % 7 == 0 ? QStringLiteral(" -O.L  ") : QString::number(i * 0.25);
        std::unique_ptr<DmmData> reading =
            textReading(start.addMSecs(i * 333), function, "6", value,
                        i % 2 ? QStringLiteral("kΩ") : QStringLiteral(" V "));
        reading->setHold(i % 3 == 0);
        reading->setMaxMinText(i % 5 == 0 ? QStringLiteral("MIN") : QString());
        reading->setOverload(i % 7 == 0 ? -1 : 0);
        original.appendRecord(*reading);
        // Marks are added by row index, so the row must have been appended first. One reading is
        // appended in each pass, which makes i its index. Row 0 gets everything at once: hold,
        // MIN, a negative overload and the excursion.
        if (i % 11 == 0)
            original.addMarks(i, ReadingMark::Excursion);
    }
    const QString path = m_dir.filePath(QStringLiteral("run.csv"));
    QCOMPARE(CsvExport(&original).write(path), CsvExport::Written);
    // Off again before the file is read, so the importer has to tell the extra columns from the
    // file's header and not from the setting.
    setRecordAnalysisColumns(false);

    RecordImport importer(&m_tables);
    QCOMPARE(importer.read(path), RecordImport::Read);
    DataModel back(recordColumns());
    back.appendRecords(importer.takeRecords());
    QCOMPARE(cells(back), cells(original));
    // The times themselves, not only their texts: the ISO time keeps the milliseconds.
    QCOMPARE(back.records().row(3).msecs() - back.records().row(0).msecs(),
             milliseconds || analysis ? 999 : 1000);
    // The marks come back with the analysis columns; without them only what the value shows.
    for (int row = 0; row < original.rowCount(); ++row) {
        // With the analysis columns a row must bring back exactly the marks it was exported with;
        // without them it must have none but the overload, which the importer can still tell from
        // the value text. Row 0 thus loses its hold, MIN and excursion but keeps the overload of
        // -1.
        const ReadingMarks kept = original.records().row(row).marks();
        const ReadingMarks wanted = analysis ? kept : ReadingMarks();
        ReadingMarks got = back.records().row(row).marks();
        // Taken out so that the rest can be compared with empty marks; the overload is compared by
        // itself further down, for both kinds of file.
        if (!analysis)
            got.setOverload(0);
        QVERIFY2(got == wanted, qPrintable(QString::number(row) + ": " + got.text()));
        QCOMPARE(back.records().row(row).overload(), kept.overload());
    }
}

// Each case gives a file, the titles to expect in its header, the first row as the table shows it
// and the number of rows. Later rows are only counted, so what a case is about belongs in its
// first row.
void TestRecordImport::acceptedForms_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("firstRow");
    QTest::addColumn<int>("rows");

    const QStringList dcv = {"1", "2026-12-20 10:15:30", "DCV", "6", "1.234", "V"};
    const QByteArray line = "1,2026-12-20 10:15:30,DCV,6,1.234,V\n";
    // A recording without readings is a valid file and gives an empty table; the empty first row
    // is not looked at then.
    QTest::newRow("header only") << header << QStringList() << QStringList() << 0;
    QTest::newRow("as exported") << header + line + "2,2026-12-20 10:15:31,DCV,6,1.5,V\n"
                                 << QStringList() << dcv << 2;
    // chopped(1) takes off the line feed, so the last record ends with the file.
    QTest::newRow("no line feed at the end")
        << header + line.chopped(1) << QStringList() << dcv << 1;
    QTest::newRow("CR LF lines") << QByteArray(header).replace("\n", "\r\n") +
                                        QByteArray(line).replace("\n", "\r\n")
                                 << QStringList() << dcv << 1;
    // The mark is taken only at the very start of a file; malformed_data() has the same three
    // bytes before a row, where they are refused.
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + header + line << QStringList() << dcv << 1;
    // The file's milliseconds are accepted, but the table shows whole seconds here because the
    // setting is off, hence the expected text without ".042".
    QTest::newRow("milliseconds") << header + "1,2026-12-20 10:15:30.042,DCV,6,1.234,V\n"
                                  << QStringList()
                                  << QStringList{"1", "2026-12-20 10:15:30", "DCV", "6", "1.234",
                                                 "V"}
                                  << 1;
    QTest::newRow("translated header")
        << "序号,日期/时间,功能,量程,数值,单位\n" + line
        << QStringList{"序号", "日期/时间", "功能", "量程", "数值", "单位"} << dcv << 1;
    // meterlog counts its lines through the whole run; the table numbers its own rows.
    QTest::newRow("numbers not from 1") << header + "17,2026-12-20 10:15:30,DCV,6,1.234,V\n"
                                        << QStringList() << dcv << 1;
    // The ISO time is the one taken: the Date/Time shown is its local time.
    const QDateTime iso = QDateTime::fromString("2026-12-20T10:15:30.000+01:00", Qt::ISODateWithMs);
    // The expected text is worked out in whatever zone the tests run in: 10:15:30 where the offset
    // is +01:00, 09:15:30 in UTC. A fixed text would hold in the first kind of zone only.
    QStringList fromIso = dcv;
    fromIso[1] = iso.toLocalTime().toString("yyyy-MM-dd hh:mm:ss");
    QTest::newRow("analysis columns")
        << analysisHeader + line.chopped(1) + ",2026-12-20T10:15:30.000+01:00,1.234,V,HOLD\n"
        << QStringList() << fromIso << 1;
    // An empty ISO field is no error: the Date/Time column is then taken as local time, so the row
    // reads as it would without the analysis columns.
    QTest::newRow("analysis columns without an ISO time")
        << analysisHeader + line.chopped(1) + ",,1.234,V,\n"
        << QStringList() << dcv << 1;
    QTest::newRow("leading zeros in the number")
        << header + "007,2026-12-20 10:15:30,DCV,6,1.234,V\n"
        << QStringList() << dcv << 1;
    QTest::newRow("first and last millisecond of a day")
        << header + "1,2026-12-20 00:00:00.000,DCV,6,1,V\n2,2026-12-20 23:59:59.999,DCV,6,1,V\n"
        << QStringList() << QStringList{"1", "2026-12-20 00:00:00", "DCV", "6", "1", "V"} << 2;
    QTest::newRow("leap day") << header + "1,2028-02-29 10:15:30,DCV,6,1.234,V\n"
                              << QStringList()
                              << QStringList{"1", "2028-02-29 10:15:30", "DCV", "6", "1.234", "V"}
                              << 1;
    // Blanks belong to the four text fields and survive unchanged. The number and the time are
    // stricter: a blank before either one is refused in malformed_data().
    QTest::newRow("blanks kept in the texts")
        << header + "1,2026-12-20 10:15:30, DCV ,6 , 1.2 34 ,\tV\n"
        << QStringList()
        << QStringList{"1", "2026-12-20 10:15:30", " DCV ", "6 ", " 1.2 34 ", "\tV"} << 1;
    // Quotes are taken off before a field is checked, so they may also stand around the number and
    // the time, which would be refused if the quotes were still part of them.
    QTest::newRow("quoted fields")
        << header + "\"1\",\"2026-12-20 10:15:30\",\"DCV\",6,\"1.234\",V\n"
        << QStringList() << dcv << 1;
    // The longest line taken: its line feed included, as long as the limit.
    QTest::newRow("line of 64 KiB")
        << header + "1,2026-12-20 10:15:30,DCV,6," + QByteArray(64 * 1024 - 31, '1') + ",V\n"
        << QStringList()
        << QStringList{"1", "2026-12-20 10:15:30", "DCV", "6", QString(64 * 1024 - 31, '1'), "V"}
        << 1;
    QTest::newRow("UTF-8 of two, three and four bytes")
        << header + "1,2026-12-20 10:15:30,TEMP,\xF0\x9D\x9B\x80,\xE2\x84\x83,\xC2\xB5V\n"
        << QStringList() << QStringList{"1", "2026-12-20 10:15:30", "TEMP", "𝛀", "℃", "µV"} << 1;
    // Quoted or plain, an empty field gives the same empty text. Only the four texts may be empty;
    // a row lacking its number or its time is refused.
    QTest::newRow("empty fields and quoted empty")
        << header + "1,2026-12-20 10:15:30,\"\",,,\n"
        << QStringList() << QStringList{"1", "2026-12-20 10:15:30", "", "", "", ""} << 1;
}

void TestRecordImport::acceptedForms()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, firstRow);
    QFETCH(int, rows);

    // The size is compared first, and a mismatch ends the test, so first() below is never called
    // on an empty table.
    const QList<QStringList> table = imported(content, titles);
    QCOMPARE(table.size(), rows);
    if (rows > 0)
        QCOMPARE(table.first(), firstRow);
}

void TestRecordImport::malformed_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("error");

    const QByteArray good = "1,2026-12-20 10:15:30,DCV,6,1.234,V\n";
    QTest::newRow("empty file") << QByteArray() << 1 << "the header is not";
    QTest::newRow("another header")
        << "No.,Time,Function,Range,Value,Unit\n" + good << 1 << "the header is not";
    QTest::newRow("header with a column less")
        << "No.,Date/Time,Function,Range,Value\n" + good << 1 << "the header is not";
    QTest::newRow("five fields") << header + good + "2,2026-12-20 10:15:31,DCV,6,1.5\n"
                                 << 3 << "5 fields instead of 6";
    // A decimal comma splits 1,234 into two fields, so it is caught by the count and not taken as
    // the value 1 with the unit 234.
    QTest::newRow("seven fields") << header + "1,2026-12-20 10:15:30,DCV,6,1,234,V\n"
                                  << 2 << "7 fields instead of 6";
    // A line with nothing in it still counts as one field, an empty one. Blank lines are not
    // skipped, not even between two good rows.
    QTest::newRow("blank line") << header + good + "\n" + good << 3 << "1 fields instead of 6";
    QTest::newRow("number not a number") << header + "x,2026-12-20 10:15:30,DCV,6,1,V\n"
                                         << 2 << "\"x\" is not a row number";
    QTest::newRow("number 0") << header + "0,2026-12-20 10:15:30,DCV,6,1,V\n"
                              << 2 << "\"0\" is not a row number";
    QTest::newRow("negative number") << header + "-1,2026-12-20 10:15:30,DCV,6,1,V\n"
                                     << 2 << "\"-1\" is not a row number";
    QTest::newRow("no number") << header + ",2026-12-20 10:15:30,DCV,6,1,V\n"
                               << 2 << "\"\" is not a row number";
    QTest::newRow("time in another form") << header + "1,20.12.2026 10:15:30,DCV,6,1,V\n"
                                          << 2 << "is not a time";
    QTest::newRow("no such day") << header + "1,2026-02-30 10:15:30,DCV,6,1,V\n"
                                 << 2 << "is not a time";
    QTest::newRow("no such hour") << header + "1,2026-12-20 24:15:30,DCV,6,1,V\n"
                                  << 2 << "is not a time";
    QTest::newRow("no such minute") << header + "1,2026-12-20 10:60:30,DCV,6,1,V\n"
                                    << 2 << "is not a time";
    QTest::newRow("leap second") << header + "1,2026-12-31 23:59:60,DCV,6,1,V\n"
                                 << 2 << "is not a time";
    QTest::newRow("no such month") << header + "1,2026-13-20 10:15:30,DCV,6,1,V\n"
                                   << 2 << "is not a time";
    QTest::newRow("day 0") << header + "1,2026-12-00 10:15:30,DCV,6,1,V\n" << 2 << "is not a time";
    // 2027 has no February 29, while acceptedForms_data() takes the same day of 2028; together
    // they pin the leap year reckoning from both sides.
    QTest::newRow("no leap day") << header + "1,2027-02-29 10:15:30,DCV,6,1,V\n"
                                 << 2 << "is not a time";
    QTest::newRow("T between date and time") << header + "1,2026-12-20T10:15:30,DCV,6,1,V\n"
                                             << 2 << "is not a time";
    QTest::newRow("blank after the time") << header + "1,2026-12-20 10:15:30 ,DCV,6,1,V\n"
                                          << 2 << "is not a time";
    QTest::newRow("blank before the time") << header + "1, 2026-12-20 10:15:30,DCV,6,1,V\n"
                                           << 2 << "is not a time";
    QTest::newRow("one-digit hour") << header + "1,2026-12-20 9:15:30,DCV,6,1,V\n"
                                    << 2 << "is not a time";
    QTest::newRow("letter among the digits") << header + "1,2026-12-2x 10:15:30,DCV,6,1,V\n"
                                             << 2 << "\"2026-12-2x 10:15:30\" is not a time";
    // A general number parser such as QString::toInt() would read "+2" as 2, and the text has the
    // right length too. Each place of a digit must really hold one.
    QTest::newRow("sign among the digits") << header + "1,2026-+2-20 10:15:30,DCV,6,1,V\n"
                                           << 2 << "is not a time";
    QTest::newRow("comma before the milliseconds")
        << header + "1,2026-12-20 10:15:30,042,DCV,6,1,V\n"
        << 2 << "7 fields instead of 6";
    // A time has no milliseconds at all or exactly three digits of them; the case with two digits
    // further down covers the other side.
    QTest::newRow("four digits of milliseconds")
        << header + "1,2026-12-20 10:15:30.0425,DCV,6,1,V\n"
        << 2 << "is not a time";
    QTest::newRow("no time") << header + "1,,DCV,6,1,V\n" << 2 << "\"\" is not a time";
    QTest::newRow("blank before the number") << header + " 1,2026-12-20 10:15:30,DCV,6,1,V\n"
                                             << 2 << "\" 1\" is not a row number";
    QTest::newRow("plus before the number") << header + "+1,2026-12-20 10:15:30,DCV,6,1,V\n"
                                            << 2 << "\"+1\" is not a row number";
    // This number would still fit a 32-bit int, and it is refused all the same.
    QTest::newRow("ten-digit number") << header + "1234567890,2026-12-20 10:15:30,DCV,6,1,V\n"
                                      << 2 << "\"1234567890\" is not a row number";
    QTest::newRow("trailing comma") << header + "1,2026-12-20 10:15:30,DCV,6,1,V,\n"
                                    << 2 << "7 fields instead of 6";
    QTest::newRow("two digits of milliseconds") << header + "1,2026-12-20 10:15:30.04,DCV,6,1,V\n"
                                                << 2 << "is not a time";
    // The open quote takes in the line feed and all that follows up to the end of the file. The
    // line named is the one the record starts on, not the one where the file ends.
    QTest::newRow("unterminated quote") << header + good + "2,2026-12-20 10:15:31,\"DCV,6,1,V\n"
                                        << 3 << "a quote that is never closed";
    QTest::newRow("quote inside a plain field") << header + "1,2026-12-20 10:15:30,DC\"V,6,1,V\n"
                                                << 2 << "a quote inside a field that is not quoted";
    QTest::newRow("text after the closing quote")
        << header + "1,2026-12-20 10:15:30,\"DC\"V,6,1,V\n"
        << 2 << "text after a closing quote";
    // A carriage return is taken as part of a CR LF line end or inside quotes, as the export test
    // has it in "cr\rhere". Alone in a plain field it is refused.
    QTest::newRow("bare carriage return") << header + "1,2026-12-20 10:15:30,DC\rV,6,1,V\n"
                                          << 2 << "a line break inside a field that is not quoted";
    // A quoted line break counts: the fault after it is on the next line of the file.
    QTest::newRow("fault after a quoted line break")
        << header + "1,2026-12-20 10:15:30,\"two\nlines\",6,1,V\n2,bad,DCV,6,1,V\n"
        << 4 << "is not a time";
    // What no export writes: a NUL or another control character, bytes that are not UTF-8,
    // a line far longer than any reading.
    static const char withNul[] = "2,2026-12-20 10:15:31,DCV,6,1\0,V\n";
    // The length is passed because QByteArray would otherwise stop at the NUL and leave a row cut
    // short instead of one with a control character. The 1 taken off is the terminator the
    // compiler adds, which must not end up in the file.
    QTest::newRow("NUL in a value") << header + good + QByteArray(withNul, sizeof withNul - 1) << 3
                                    << "a control character (0x00)";
    QTest::newRow("escape in a quoted field")
        << header + "1,2026-12-20 10:15:30,\"DC\x1bV\",6,1,V\n"
        << 2 << "a control character (0x1b)";
    QTest::newRow("not UTF-8") << header + "1,2026-12-20 10:15:30,DCV,6,1,\xb5V\n"
                               << 2 << "bytes that are not UTF-8";
    {
        // The bad byte in a line that the first read of the file ends inside of.
        const int firstRead = 256 * 1024 + 64 * 1024 + 1;
        // Good lines fill the file until the next would come within 150 bytes of the end of that
        // read. With a header of 40 bytes and 36 a line that is 9096 lines, or 327496 bytes. The
        // last line has its bad byte 30 bytes in, before the end at 327681, and its 300 blanks
        // carry it past that end. The constant must follow the importer's read size, or the line
        // no longer straddles it.
        QByteArray file = header;
        int lines = 1;
        while (file.size() + good.size() < firstRead - 150) {
            file += good;
            // Counts the header too: after 9096 good lines it stands at 9097, and the bad line is
            // the next one, 9098.
            ++lines;
        }
        file += "1,2026-12-20 10:15:30,DCV,6,1,\xb5V" + QByteArray(300, ' ') + "\n";
        QTest::newRow("not UTF-8 across the end of a read")
            << file << lines + 1 << "bytes that are not UTF-8";
    }
    QTest::newRow("overlong UTF-8") << header + "1,2026-12-20 10:15:30,DCV,6,1,\xc0\xafV\n"
                                    << 2 << "bytes that are not UTF-8";
    QTest::newRow("UTF-8 of a surrogate")
        << header + "1,2026-12-20 10:15:30,DCV,6,1,\xED\xA0\x80V\n"
        << 2 << "bytes that are not UTF-8";
    QTest::newRow("UTF-8 beyond U+10FFFF")
        << header + "1,2026-12-20 10:15:30,DCV,6,1,\xF4\x90\x80\x80V\n"
        << 2 << "bytes that are not UTF-8";
    // The comma comes where the third byte of the character should be. A decoder that swallowed it
    // would join two fields and complain of their number; the encoding has to be what is reported.
    QTest::newRow("UTF-8 sequence cut short")
        << header + "1,2026-12-20 10:15:30,DCV,6,1,\xE2\x84,V\n"
        << 2 << "bytes that are not UTF-8";
    // Well formed as UTF-8, yet refused with the same message, since a byte-order mark has no
    // place after the start of the file.
    QTest::newRow("byte-order mark before a row")
        << header + good + "\xEF\xBB\xBF" + good << 3 << "bytes that are not UTF-8";
    QTest::newRow("line of 64 KiB and more")
        << header + good + "2,2026-12-20 10:15:31,DCV,6," + QByteArray(64 * 1024, '1') + ",V\n"
        << 3 << "a line longer than 65536 bytes";
    // A good row up to and including the comma before its ISO time; each case using it adds the
    // last four fields.
    const QByteArray analysisLine = "1,2026-12-20 10:15:30,DCV,6,1.234,V,";
    QTest::newRow("analysis header out of order")
        << QByteArray("No.,Date/Time,Function,Range,Value,Unit,ISO Time,Base Unit,Base Value,"
                      "Flags\n")
        << 1 << "the header is not";
    QTest::newRow("six fields under the analysis header")
        << analysisHeader + good << 2 << "6 fields instead of 10";
    QTest::newRow("ISO time that is none")
        << analysisHeader + analysisLine + "2026-12-20T25:15:30.000+01:00,1.234,V,\n"
        << 2 << "\"2026-12-20T25:15:30.000+01:00\" is not an ISO 8601 time";
    // HOLD alone is a flag, as acceptedForms_data() shows. One unknown word spoils the field, and
    // the message quotes all of it.
    QTest::newRow("flag that is none")
        << analysisHeader + analysisLine + "2026-12-20T10:15:30.000+01:00,1.234,V,HOLD HELD\n"
        << 2 << "\"HOLD HELD\" are not the flags of a reading";
    // The texts around the digits take 28 bytes before and 3 after, the line feed among them. With
    // 65536 - 30 digits the line has 65537 bytes, one too many; acceptedForms_data() takes one
    // digit less, which makes exactly 65536.
    QTest::newRow("line a byte over 64 KiB")
        << header + "1,2026-12-20 10:15:30,DCV,6," + QByteArray(64 * 1024 - 30, '1') + ",V\n"
        << 2 << "a line longer than 65536 bytes";
    // Without a line feed only 2 bytes follow the digits, so one digit more is needed for the same
    // 65537 bytes: 28 + 65507 + 2.
    QTest::newRow("last line a byte over 64 KiB, no line feed")
        << header + "1,2026-12-20 10:15:30,DCV,6," + QByteArray(64 * 1024 - 29, '1') + ",V" << 2
        << "a line longer than 65536 bytes";
    // Neither part reaches the limit alone, but 40 KiB and 30 KiB in one record do. The limit
    // holds for the record from its start to its end, line breaks in quotes included, and the line
    // named is the one it starts on.
    QTest::newRow("quoted line breaks adding up to over 64 KiB")
        << header + "1,2026-12-20 10:15:30,\"" + QByteArray(40 * 1024, 'a') + "\n" +
               QByteArray(30 * 1024, 'b') + "\",6,1,V\n"
        << 2 << "a line longer than 65536 bytes";
    QTest::newRow("quoted field of 64 KiB")
        << header + "1,2026-12-20 10:15:30,\"" + QByteArray(64 * 1024, '\n') + "\",6,1,V\n"
        << 2 << "a line longer than 65536 bytes";
}

void TestRecordImport::malformed()
{
    QFETCH(QByteArray, content);
    QFETCH(int, line);
    QFETCH(QString, error);

    RecordImport importer(&m_tables);
    // One importer is used for the whole check, since the line, the message and the records all
    // belong to its last read.
    QCOMPARE(importer.read(write(content)), RecordImport::Failed);
    QCOMPARE(importer.errorLine(), line);
    QVERIFY2(importer.errorString().contains(error), qPrintable(importer.errorString()));
    // Nothing of the good lines before it.
    QVERIFY(importer.takeRecords().isEmpty());
}

void TestRecordImport::missingFile()
{
    RecordImport importer(&m_tables);
    QCOMPARE(importer.read(m_dir.filePath(QStringLiteral("none.csv"))), RecordImport::Failed);
    QCOMPARE(importer.errorLine(), 0);
    QVERIFY(!importer.errorString().isEmpty());
}

void TestRecordImport::notARegularFile_data()
{
    QTest::addColumn<QString>("path"); // empty: a FIFO
    QTest::addColumn<QString>("reason");
    // Would be read for ever; a FIFO would block the open until a writer came.
    QTest::newRow("endless device") << "/dev/zero"
                                    << "Not a regular file";
    // The path stays empty because the FIFO is made by the test itself. No writer ever opens it,
    // so an importer that just opened it would hang the run rather than fail.
    QTest::newRow("FIFO") << QString() << "Not a regular file";
    // The reason is the system's own text for EISDIR, so it is asked for here and not spelled out.
    QTest::newRow("folder") << "/" << qt_error_string(EISDIR);
}

void TestRecordImport::notARegularFile()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    if (path.isEmpty()) {
        path = m_dir.filePath(QStringLiteral("fifo.csv"));
        // mkfifo() fails on a name that exists and the folder lasts for the whole run, so only one
        // data row can leave its path empty.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    }
    RecordImport importer(&m_tables);
    QCOMPARE(importer.read(path), RecordImport::Failed);
    QCOMPARE(importer.errorLine(), 0);
    QCOMPARE(importer.errorString(), reason);
}

// The key is a number for the function times 256 plus the character of the range: DCV in its first
// range is 2 * 256 + '0' = 560, in the next 561. The value is the one charted, in the base unit,
// so 1.5 KΩ is expected as 1500.
void TestRecordImport::modeEntriesAndValues_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QByteArray>("row"); // function, range, value, unit
    QTest::addColumn<int>("key");        // -1: no entry
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("overload");
    QTest::addColumn<QString>("acdc");

    QTest::newRow("DCV") << "RX730F" << QByteArray("DCV,6,1.234,V") << (2 * 256 + '0') << 1.234 << 0
                         << "";
    QTest::newRow("DCV, range 60")
        << "RX730F" << QByteArray("DCV,60,12.34,V") << (2 * 256 + '1') << 12.34 << 0 << "";
    // Charted in the base unit, as the decoder gives it.
    QTest::newRow("kilo-ohm") << "RX730F" << QByteArray("RES,6,1.5,KΩ") << (6 * 256 + '1') << 1500.0
                              << 0 << "";
    // An overload has no number of its own. With a mode entry it is charted at the end of the
    // range, 6 or -6 here; the cases without an entry expect 0, as there is no range to take it
    // from. The sign is kept in the overload in either case.
    QTest::newRow("overload") << "RX730F" << QByteArray("DCV,6,  O.L  ,V") << (2 * 256 + '0') << 6.0
                              << 1 << "";
    QTest::newRow("negative overload")
        << "RX730F" << QByteArray("DCV,6, -O.L  ,V") << (2 * 256 + '0') << -6.0 << -1 << "";
    QTest::newRow("AC+DC on a table B meter")
        << "RX730E" << QByteArray("AC+DC: DC,2,1.25,V") << (25 * 256 + '0') << 1.25 << 0 << "DC";
    // A file from the other meter variant still finds its entry.
    QTest::newRow("AC+DC on a table A meter")
        << "RX730F" << QByteArray("AC+DC: AC,22,3,V") << (25 * 256 + '1') << 3.0 << 0 << "AC";
    // Blanks anywhere in a number are the meter's, not the number's.
    QTest::newRow("blanks in the value")
        << "RX730F" << QByteArray("DCV,6, 1.2 34 ,V") << (2 * 256 + '0') << 1.234 << 0 << "";
    QTest::newRow("negative value")
        << "RX730F" << QByteArray("DCV,6,-0.056,V") << (2 * 256 + '0') << -0.056 << 0 << "";
    QTest::newRow("no digit before the point")
        << "RX730F" << QByteArray("DCV,6,.5,V") << (2 * 256 + '0') << 0.5 << 0 << "";
    QTest::newRow("no digit after the point")
        << "RX730F" << QByteArray("DCV,6,5.,V") << (2 * 256 + '0') << 5.0 << 0 << "";
    QTest::newRow("plus sign") << "RX730F" << QByteArray("DCV,6,+1.5,V") << (2 * 256 + '0') << 1.5
                               << 0 << "";
    QTest::newRow("exponent") << "RX730F" << QByteArray("DCV,6,15e-1,V") << (2 * 256 + '0') << 1.5
                              << 0 << "";
    QTest::newRow("tab before the value")
        << "RX730F" << QByteArray("DCV,6,\t1.5,V") << (2 * 256 + '0') << 1.5 << 0 << "";
    QTest::newRow("long value") << "RX730F" << QByteArray("DCV,6,1234567890.125,V")
                                << (2 * 256 + '0') << 1234567890.125 << 0 << "";
    // From here on come texts that are not numbers. Such a row is not refused: its value is 0 and
    // its text stays as written, unlike a bad number or time, which fails the whole file.
    QTest::newRow("two points") << "RX730F" << QByteArray("DCV,6,1.2.3,V") << (2 * 256 + '0') << 0.0
                                << 0 << "";
    QTest::newRow("minus inside") << "RX730F" << QByteArray("DCV,6,1-2,V") << (2 * 256 + '0') << 0.0
                                  << 0 << "";
    QTest::newRow("minus alone") << "RX730F" << QByteArray("DCV,6,-,V") << (2 * 256 + '0') << 0.0
                                 << 0 << "";
    QTest::newRow("no value") << "RX730F" << QByteArray("DCV,6,,V") << (2 * 256 + '0') << 0.0 << 0
                              << "";
    QTest::newRow("not a number") << "RX730F" << QByteArray("DCV,6,1.5µ,V") << (2 * 256 + '0')
                                  << 0.0 << 0 << "";
    QTest::newRow("apostrophe before a number")
        << "RX730F" << QByteArray("DCV,6,'1.5,V") << (2 * 256 + '0') << 0.0 << 0 << "";
    // A row whose function or range is not in the table is kept, without an entry, and a plain
    // number in it is still read, blanks and all.
    QTest::newRow("no entry, number")
        << "RX730F" << QByteArray("Ohms,6, 2.5 ,V") << -1 << 2.5 << 0 << "";
    QTest::newRow("unknown function")
        << "RX730F" << QByteArray("Ohms,6,2.5,V") << -1 << 2.5 << 0 << "";
    QTest::newRow("unknown range") << "RX730F" << QByteArray("DCV,7,2.5,V") << -1 << 2.5 << 0 << "";
    QTest::newRow("unknown, overload")
        << "RX730F" << QByteArray("Ohms,6,O.L,V") << -1 << 0.0 << 1 << "";
    QTest::newRow("unknown, negative overload")
        << "RX730F" << QByteArray("Ohms,6,-O.L,V") << -1 << 0.0 << -1 << "";
}

void TestRecordImport::modeEntriesAndValues()
{
    QFETCH(QString, model);
    QFETCH(QByteArray, row);
    QFETCH(int, key);
    QFETCH(double, value);
    QFETCH(int, overload);
    QFETCH(QString, acdc);

    // Comes before the read, which looks up the entries, and overrides the model that init()
    // selected for this row.
    m_tables.selectModeTable(model);
    RecordImport importer(&m_tables);
    // The four fields are set into the line as they are, so they must not need quoting; the check
    // of the value text at the end relies on this too when it splits them at the commas.
    QCOMPARE(importer.read(write(header + "1,2026-12-20 10:15:30," + row + "\n")),
             RecordImport::Read);
    const RecordStore records = importer.takeRecords();
    QCOMPARE(records.size(), 1);
    const RecordRow record = records.row(0);
    // A row without an entry gives a null pointer here, which the test turns into the -1 of its
    // data.
    QCOMPARE(record.modeEntry() ? record.modeEntry()->key() : -1, key);
    // QCOMPARE allows doubles a tiny relative difference, so a value scaled to the base unit need
    // not match to the last bit.
    QCOMPARE(record.value(), value);
    QCOMPARE(record.overload(), overload);
    QCOMPARE(record.acdcText(), acdc);
    // The value text as the file has it, blanks and all.
    QCOMPARE(record.valueText(), QString::fromUtf8(row.split(',').at(2)));
}

void TestRecordImport::progressAndCancel()
{
    QByteArray content = header;
    for (int i = 1; i <= 10000; ++i)
        content +=
            QByteArray::number(i) + ",2026-12-20 10:15:30,DCV,6," + QByteArray::number(i) + ",V\n";
    const QString path = write(content);

    QList<qint64> seen;
    RecordImport importer(&m_tables);
    // The callback's answer decides whether reading goes on. By returning whether the total is the
    // file's size it checks the total at each call: a wrong one cancels the import, and the result
    // compared below is then not Read.
    importer.setProgress(
        [&seen, &content](qint64 done, qint64 total) {
            seen << done;
            return total == content.size();
        },
        1000);
    QCOMPARE(importer.read(path), RecordImport::Read);
    // 10000 rows at a call every 1000 make ten calls. The last comes with the final row, so the
    // bytes done must by then be the whole file.
    QCOMPARE(seen.size(), 10);
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    QCOMPARE(seen.last(), qint64(content.size()));
    QCOMPARE(importer.takeRecords().size(), 10000);

    int calls = 0;
    // Answers true twice and false at the third call, so the import stops there. The count of
    // exactly 3 below shows that it is not asked again, and none of the rows read so far are
    // handed out.
    importer.setProgress([&calls](qint64, qint64) { return ++calls < 3; }, 1000);
    QCOMPARE(importer.read(path), RecordImport::Cancelled);
    QCOMPARE(calls, 3);
    QVERIFY(importer.takeRecords().isEmpty());
}

void TestRecordImport::timesAroundAChangeOfTheClocks()
{
    // The reader takes a zone's offset once an hour: the hours the clocks change in must come
    // out as the time zone itself reads them.
    auto berlin = std::make_unique<TimeZoneForTest>("Europe/Berlin");
    // The first two are half a second apart although their clock times are an hour apart, as 02:00
    // to 03:00 does not exist that day. 2026-10-25 02:30 comes twice, and the importer must choose
    // as QDateTime does. The last stamp goes back from December to July, so an offset kept from
    // the row before would be wrong for it.
    const QStringList stamps = {
        "2026-03-29 01:59:59.500", "2026-03-29 03:00:00.000", "2026-03-29 03:30:00.000",
        "2026-10-25 01:59:59.000", "2026-10-25 02:30:00.000", "2026-10-25 03:00:00.000",
        "2026-10-25 03:00:01.000", "2026-12-20 10:15:30.000", "2026-07-01 12:00:00.000"};
    QByteArray content = header;
    for (int i = 0; i < stamps.size(); ++i)
        content += QByteArray::number(i + 1) + ',' + stamps.at(i).toUtf8() + ",DCV,6,1,V\n";
    RecordImport importer(&m_tables);
    // Kept and compared only after the zone is back. A refused file gives no records and two empty
    // lists that are equal, which is why the result is the first thing compared.
    const RecordImport::Result result = importer.read(write(content));
    const RecordStore records = importer.takeRecords();
    QList<qint64> got;
    // Must be filled while Berlin is in force, since QDateTime reads these texts as local time.
    // From 01:59:59.500 to 03:30 the clock moves on by 1 h 30 min 0.5 s, of which the skipped hour
    // is no real time; 1800500 ms remain.
    QList<qint64> wanted;
    for (int i = 0; i < records.size(); ++i) {
        got << records.row(i).msecs();
        wanted << QDateTime::fromString(stamps.at(i), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                      .toMSecsSinceEpoch();
    }
    berlin.reset();
    QCOMPARE(result, RecordImport::Read);
    QCOMPARE(got, wanted);
    // Summer and winter are an hour apart in UTC as well as on the clock.
    QCOMPARE(wanted.at(2) - wanted.at(0), qint64(30 * 60 * 1000 + 500));
}

void TestRecordImport::isoTimeSettlesTheRepeatedHour()
{
    // At the end of daylight saving 02:30 comes twice; only the ISO time tells which.
    auto berlin = std::make_unique<TimeZoneForTest>("Europe/Berlin");
    // All three rows show the same Date/Time. 02:30 at +02:00 is 00:30 UTC and at +01:00 it is
    // 01:30 UTC, so the first two must come out 3600000 ms apart; the third has no ISO time to
    // decide by.
    const QByteArray content =
        analysisHeader + "1,2026-10-25 02:30:00,DCV,6,1,V,2026-10-25T02:30:00.000+02:00,1,V,\n"
                         "2,2026-10-25 02:30:00,DCV,6,2,V,2026-10-25T02:30:00.000+01:00,2,V,\n"
                         "3,2026-10-25 02:30:00,DCV,6,3,V,,3,V,\n";
    RecordImport importer(&m_tables);
    const RecordImport::Result result = importer.read(write(content));
    const RecordStore records = importer.takeRecords();
    // What Qt makes of the ambiguous clock time, taken before the zone goes back; the third row
    // has to agree with it, whichever of the two instants that is.
    const qint64 fromClock = QDateTime(QDate(2026, 10, 25), QTime(2, 30)).toMSecsSinceEpoch();
    berlin.reset();
    QCOMPARE(result, RecordImport::Read);
    QCOMPARE(records.size(), 3);
    const qint64 firstUtc =
        QDateTime(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC).toMSecsSinceEpoch();
    QCOMPARE(records.row(0).msecs(), firstUtc);
    QCOMPARE(records.row(1).msecs(), firstUtc + 3600 * 1000);
    // Without one the clock's reading is all there is.
    QCOMPARE(records.row(2).msecs(), fromClock);
}

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestRecordImport)
#include "TestRecordImport.moc"
