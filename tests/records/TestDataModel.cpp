// SPDX-License-Identifier: MIT
#include "DataModel.h"
#include "DmmData.h"
#include "RecordFormat.h"
#include "RecordTable.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Exposes createIndex so a test can build indexes outside the rows.
struct ProbeModel : DataModel
{
    using DataModel::createIndex;
    using DataModel::DataModel;
};

} // namespace

// Tests of DataModel through the item model interface the views use. init() gives each test a
// fresh model with the same three rows, so a test may add, mark, take or clear rows without
// affecting the next. Contents are read with data() and headerData(), and QSignalSpy counts the
// signals each change sends. The expectations build on those rows: three rows, six columns, and
// numbers that follow the row position.
class TestDataModel : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() and cleanup() around each test function, and around each data row of a
    // data-driven one.
    void init();
    void cleanup();

    void displayValues_data();
    void displayValues();
    void numberIsAnInteger();
    void everyCellIsCentred();
    void outsideTheTableIsInvalid_data();
    void outsideTheTableIsInvalid();
    void otherRolesAreInvalid_data();
    void otherRolesAreInvalid();
    void marksOfEachRow();
    void header_data();
    void header();
    void appendSignalsOneRowAtTheEnd();
    void appendedReadingStaysTheCallers();
    void appendRecordsIsOneInsertion_data();
    void appendRecordsIsOneInsertion();
    void takeRecordsHandsTheRowsOver();
    void clearEmptiesTheTable();
    void clearOnEmptyModelSignalsNothing();
    void numbersRestartAfterClear();

private:
    QList<QStringList> cells() const;

    DataModel *m_model = nullptr;
};

void TestDataModel::init()
{
    // This has to stay a ProbeModel although the member is a plain DataModel pointer:
    // outsideTheTableIsInvalid() casts it back to reach createIndex().
    m_model = new ProbeModel(recordColumns());
    const QDateTime t(QDate(2024, 3, 1), QTime(10, 15, 30));
    m_model->appendRecord(*textReading(t, "DCmV", "60", "12.345", "mV"));
    // The omega is built from its code point, so this text does not depend on how the source file
    // is encoded.
    m_model->appendRecord(
        *textReading(t.addSecs(1), "RES", "6", "OL", QString("K") + QChar(0x03A9)));
    // 3600 * 14 seconds are 14 hours, which takes 10:15:30 past midnight to 00:15:30 on the next
    // day.
    m_model->appendRecord(*textReading(t.addSecs(3600 * 14), "AC+DC: AC", "220", "-0.001", "V"));
}

// Takes a snapshot of the table as text, row by row, so that a test can compare whole tables
// before and after a change. data() is called with its default display role, and toString() turns
// the integer in the number column into text such as "4".
QList<QStringList> TestDataModel::cells() const
{
    QList<QStringList> rows;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        QStringList texts;
        for (int column = 0; column < m_model->columnCount(); ++column)
            texts << m_model->data(m_model->index(row, column)).toString();
        rows << texts;
    }
    return rows;
}

void TestDataModel::cleanup()
{
    // The model has no parent to delete it. A failed QCOMPARE returns from the test function at
    // once, so freeing it at the end of each test would leak; cleanup() runs either way.
    delete m_model;
    m_model = nullptr;
}

void TestDataModel::displayValues_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("expected");

    // Numbers count from 1 while rows count from 0, so row 0 shows 1 and row 2 shows 3.
    QTest::newRow("number of the first row") << 0 << 0 << QVariant(1);
    QTest::newRow("number of the third row") << 2 << 0 << QVariant(3);
    QTest::newRow("time") << 0 << 1 << QVariant("2024-03-01 10:15:30");
    QTest::newRow("time past midnight") << 2 << 1 << QVariant("2024-03-02 00:15:30");
    QTest::newRow("function") << 0 << 2 << QVariant("DCmV");
    QTest::newRow("function with AC/DC suffix") << 2 << 2 << QVariant("AC+DC: AC");
    QTest::newRow("range") << 1 << 3 << QVariant("6");
    QTest::newRow("value") << 0 << 4 << QVariant("12.345");
    QTest::newRow("overload value as shown") << 1 << 4 << QVariant("OL");
    QTest::newRow("negative value") << 2 << 4 << QVariant("-0.001");
    QTest::newRow("unit with ohm sign") << 1 << 5 << QVariant(QString("K") + QChar(0x03A9));
}

void TestDataModel::displayValues()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QVariant, expected);
    QCOMPARE(m_model->data(m_model->index(row, column), Qt::DisplayRole), expected);
}

// Checks the types separately, because comparing two QVariants can convert between number and
// text, depending on the Qt version. The number is a real int, while the value stays the text that
// was received.
void TestDataModel::numberIsAnInteger()
{
    const QVariant number = m_model->data(m_model->index(1, 0));
    QCOMPARE(number.userType(), int(QMetaType::Int));
    QCOMPARE(m_model->data(m_model->index(1, 4)).userType(), int(QMetaType::QString));
}

void TestDataModel::everyCellIsCentred()
{
    // The size is checked first, since the loops below would pass on an empty table without
    // comparing anything.
    QCOMPARE(m_model->rowCount(), 3);
    QCOMPARE(m_model->columnCount(), 6);
    for (int row = 0; row < m_model->rowCount(); ++row) {
        for (int column = 0; column < m_model->columnCount(); ++column) {
            const QVariant alignment =
                m_model->data(m_model->index(row, column), Qt::TextAlignmentRole);
            // 132 is Qt::AlignCenter: AlignVCenter (128) combined with AlignHCenter (4).
            QCOMPARE(alignment.toInt(), 132);
        }
    }
}

// Valid rows are 0 to 2 and valid columns 0 to 5, so 3 and 6 are the first positions outside. The
// alignment role is tried too, because it has the same answer for every cell and could easily be
// returned without a range check.
void TestDataModel::outsideTheTableIsInvalid_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");

    QTest::newRow("row past the end") << 3 << 0 << int(Qt::DisplayRole);
    QTest::newRow("column past the end") << 0 << 6 << int(Qt::DisplayRole);
    QTest::newRow("alignment past the end") << 3 << 0 << int(Qt::TextAlignmentRole);
    // The test turns a negative row into a default QModelIndex, whose row and column are both -1.
    QTest::newRow("negative row") << -1 << 0 << int(Qt::DisplayRole);
}

void TestDataModel::outsideTheTableIsInvalid()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, role);
    // A stale view index can point past the rows, so build it directly rather than via index().
    const QModelIndex index =
        row < 0 ? QModelIndex() : static_cast<ProbeModel *>(m_model)->createIndex(row, column);
    // The built index carries the model and a position outside it, so the range check has to
    // happen in data() itself.
    QVERIFY(!m_model->data(index, role).isValid());
}

void TestDataModel::otherRolesAreInvalid_data()
{
    QTest::addColumn<int>("role");
    QTest::newRow("edit") << int(Qt::EditRole);
    QTest::newRow("tool tip") << int(Qt::ToolTipRole);
    QTest::newRow("foreground") << int(Qt::ForegroundRole);
    QTest::newRow("user") << int(Qt::UserRole);
}

void TestDataModel::otherRolesAreInvalid()
{
    QFETCH(int, role);
    // Row 0 and these columns exist, so an invalid result can only come from the role.
    for (int column = 0; column < 6; ++column)
        QVERIFY(!m_model->data(m_model->index(0, column), role).isValid());
}

void TestDataModel::marksOfEachRow()
{
    // Three calls must give one signal: the first adds the mark, the second finds it already set,
    // and the third names row 7 of a table with three rows.
    QSignalSpy changed(m_model, &QAbstractItemModel::dataChanged);
    m_model->addMarks(1, ReadingMark::Excursion);
    m_model->addMarks(1, ReadingMark::Excursion); // nothing new
    m_model->addMarks(7, ReadingMark::Excursion); // no such row
    QCOMPARE(changed.count(), 1);
    // The signal spans the row from column 0 to column 5, because a mark belongs to the whole row
    // and every cell of it answers the mark roles.
    QCOMPARE(changed.at(0).at(0).toModelIndex(), m_model->index(1, 0));
    QCOMPARE(changed.at(0).at(1).toModelIndex(), m_model->index(1, 5));

    for (int column = 0; column < 6; ++column) {
        // A row without marks gives empty text; QString() compares equal to an empty string as
        // well as to a null one.
        QCOMPARE(m_model->data(m_model->index(0, column), DataModel::MarkSymbolsRole).toString(),
                 QString());
        QCOMPARE(m_model->data(m_model->index(1, column), DataModel::MarkSymbolsRole).toString(),
                 QStringLiteral("!"));
        QCOMPARE(m_model->data(m_model->index(1, column), DataModel::MarkNamesRole).toString(),
                 QStringLiteral("EXCURSION"));
    }
    // The cells are as before.
    QCOMPARE(m_model->columnCount(), 6);
    QCOMPARE(m_model->data(m_model->index(1, 4)).toString(), QStringLiteral("OL"));
}

void TestDataModel::header_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");

    // Held as int because QtTest requires the streamed type to match the declared column type
    // exactly; header() casts the orientation back.
    const int h = Qt::Horizontal;
    const int v = Qt::Vertical;
    const int display = Qt::DisplayRole;
    QTest::newRow("No.") << 0 << h << display << QVariant("No.");
    QTest::newRow("Date/Time") << 1 << h << display << QVariant("Date/Time");
    QTest::newRow("Unit") << 5 << h << display << QVariant("Unit");
    // Sections run from 0 to 5, so 6 and -1 are the nearest ones outside on either side.
    QTest::newRow("past the last column") << 6 << h << display << QVariant();
    QTest::newRow("negative section") << -1 << h << display << QVariant();
    QTest::newRow("vertical") << 0 << v << display << QVariant();
    QTest::newRow("vertical second") << 1 << v << display << QVariant();
    // Unlike the cells, the header gives no alignment of its own.
    QTest::newRow("alignment role") << 1 << h << int(Qt::TextAlignmentRole) << QVariant();
}

void TestDataModel::header()
{
    QFETCH(int, section);
    QFETCH(int, orientation);
    QFETCH(int, role);
    QFETCH(QVariant, expected);
    QCOMPARE(m_model->headerData(section, Qt::Orientation(orientation), role), expected);
}

void TestDataModel::appendSignalsOneRowAtTheEnd()
{
    QSignalSpy inserted(m_model, &QAbstractItemModel::rowsInserted);
    m_model->appendRecord(*textReading(QDateTime::currentDateTime(), "DCV", "6", "1.000", "V"));
    QCOMPARE(inserted.count(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last new row. With three rows in place,
    // a single appended row is row 3 in both.
    QCOMPARE(inserted.at(0).at(1).toInt(), 3);
    QCOMPARE(inserted.at(0).at(2).toInt(), 3);
    QCOMPARE(m_model->rowCount(), 4);
    QCOMPARE(m_model->data(m_model->index(3, 4)).toString(), QString("1.000"));
}

void TestDataModel::appendedReadingStaysTheCallers()
{
    // The table keeps its own copy: the reading may go right after.
    const QString long1 = QStringLiteral("a value text longer than a row holds");
    auto reading = textReading(QDateTime(QDate(2024, 3, 2), QTime(8, 0)), "DCV", "6", long1, "V");
    m_model->appendRecord(*reading);
    // The reading is changed and then destroyed before the table is read, so a row that still
    // pointed into it would show "changed" or freed memory.
    reading->setValueText(QStringLiteral("changed"));
    reading->setUnitText(QStringLiteral("A"));
    reading.reset();
    QCOMPARE(cells().last(), QStringList({"4", "2024-03-02 08:00:00", "DCV", "6", long1, "V"}));
}

void TestDataModel::appendRecordsIsOneInsertion_data()
{
    QTest::addColumn<bool>("emptyFirst");
    QTest::newRow("into an empty table") << true;
    QTest::newRow("after rows of its own") << false;
}

void TestDataModel::appendRecordsIsOneInsertion()
{
    QFETCH(bool, emptyFirst);
    if (emptyFirst)
        m_model->clearRecords();
    // Taken after the optional clear, so it holds no rows in one case and three in the other; the
    // expected positions and numbers derive from its size.
    const QList<QStringList> before = cells();
    // One second before midnight, so the second and third readings fall on 6 March.
    const QDateTime t(QDate(2024, 3, 5), QTime(23, 59, 59));
    DataModel other(recordColumns());
    other.appendRecord(*textReading(t, "ACV", "600", "230.1", "V"));
    other.appendRecord(*textReading(t.addSecs(1), "ACV", "600", "€ 1", "V"));
    other.appendRecord(*textReading(t.addSecs(2), "Hz", "9", "a longer value text", "Hz"));

    QSignalSpy inserted(m_model, &QAbstractItemModel::rowsInserted);
    m_model->appendRecords(other.takeRecords());
    QCOMPARE(inserted.count(), 1);
    // One signal covers all three rows: 0 to 2 in an empty table, 3 to 5 after the existing ones.
    QCOMPARE(inserted.at(0).at(1).toInt(), before.size());
    QCOMPARE(inserted.at(0).at(2).toInt(), before.size() + 2);
    // The rows were numbered 1 to 3 in the other model, but here they continue from the table they
    // join, so they become 4 to 6 after three rows.
    const int first = before.size() + 1;
    const QList<QStringList> added = {
        {QString::number(first), "2024-03-05 23:59:59", "ACV", "600", "230.1", "V"},
        {QString::number(first + 1), "2024-03-06 00:00:00", "ACV", "600", "€ 1", "V"},
        {QString::number(first + 2), "2024-03-06 00:00:01", "Hz", "9", "a longer value text",
         "Hz"}};
    QCOMPARE(cells(), before + added);
}

// Sends the rows to a second model and back. The source must be empty after handing them over, and
// the round trip must leave texts, times and numbers as they were.
void TestDataModel::takeRecordsHandsTheRowsOver()
{
    const QList<QStringList> before = cells();
    RecordStore taken = m_model->takeRecords();
    QCOMPARE(m_model->rowCount(), 0);
    DataModel back(recordColumns());
    QSignalSpy inserted(&back, &QAbstractItemModel::rowsInserted);
    // The store is moved into the call, so taken must not be used after this line.
    back.appendRecords(std::move(taken));
    QCOMPARE(inserted.count(), 1);
    m_model->appendRecords(back.takeRecords());
    QCOMPARE(cells(), before);
}

void TestDataModel::clearEmptiesTheTable()
{
    // Views take a reset at once, however many rows there were.
    QSignalSpy reset(m_model, &QAbstractItemModel::modelReset);
    m_model->clearRecords();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(m_model->rowCount(), 0);
    // With no rows left, even the first cell gives an invalid value.
    QVERIFY(!m_model->data(m_model->index(0, 0)).isValid());
}

void TestDataModel::clearOnEmptyModelSignalsNothing()
{
    // Removes the rows from init(). The spies are created afterwards, so they see only the second
    // clear.
    m_model->clearRecords();
    QSignalSpy reset(m_model, &QAbstractItemModel::modelReset);
    // Both signals are watched, so neither a reset nor a row removal goes unnoticed.
    QSignalSpy removed(m_model, &QAbstractItemModel::rowsRemoved);
    m_model->clearRecords();
    QCOMPARE(reset.count(), 0);
    QCOMPARE(removed.count(), 0);
}

void TestDataModel::numbersRestartAfterClear()
{
    m_model->clearRecords();
    // The time is not compared in this test, so the current time will do.
    m_model->appendRecord(*textReading(QDateTime::currentDateTime(), "DCV", "6", "1.000", "V"));
    m_model->appendRecord(*textReading(QDateTime::currentDateTime(), "DCV", "6", "1.001", "V"));
    QCOMPARE(m_model->data(m_model->index(0, 0)), QVariant(1));
    QCOMPARE(m_model->data(m_model->index(1, 0)), QVariant(2));
    QCOMPARE(m_model->data(m_model->index(1, 4)), QVariant("1.001"));
}

// Runs under QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestDataModel)
#include "TestDataModel.moc"
