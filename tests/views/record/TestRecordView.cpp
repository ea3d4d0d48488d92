// SPDX-License-Identifier: MIT
// Mouse events go through the window as the platform would deliver them, so moves carry the
// pressed buttons.
#define QTEST_QPA_MOUSE_HANDLING
#include "RecordView.h"

#include <QAbstractTableModel>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QToolTip>
#include <QtTest>

#include <algorithm>
#include <climits>
#include <memory>

namespace {

// The roles of a row's gutter symbols and their tool tip; every fourth row from row 1 has
// marks.
constexpr int symbolsRole = Qt::UserRole + 7;
// Both roles lie above Qt::UserRole, so they do not collide with Qt's own roles in data(). The
// gutter test hands the pair to setGutterRoles().
constexpr int namesRole = Qt::UserRole + 8;

// True for rows 1, 5, 9 and so on. The model and the gutter test share this rule, so the expected
// marks cannot drift from the delivered ones.
bool isMarked(int row)
{
    return row % 4 == 1;
}

// Rows made on demand, as many as asked for: "No." counts them (a number, as the record table
// gives it), the other cells are texts of their row. Remembers the rows data() was asked for.
class ComputedModel : public QAbstractTableModel
{
public:
    // Only the number of rows is kept, which is why a model of ten million rows costs no more
    // memory than one of ten.
    explicit ComputedModel(int rows) : m_rows(rows) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // A cell has no children in a table, so a valid parent gets 0 rows, and 0 columns below.
        return parent.isValid() ? 0 : m_rows;
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : 3;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Noted before the role is looked at, so a request for alignment or marks counts as much
        // as one for text. The paint tests read these bounds as the rows the view touched.
        m_firstAsked = std::min(m_firstAsked, index.row());
        m_lastAsked = std::max(m_lastAsked, index.row());
        if (role == Qt::TextAlignmentRole) {
            return index.column() == 2 ? int(Qt::AlignRight | Qt::AlignVCenter)
                                       : int(Qt::AlignCenter);
        }
        if (role == symbolsRole)
            return isMarked(index.row()) ? QStringLiteral("H!") : QString();
        if (role == namesRole)
            return isMarked(index.row()) ? QStringLiteral("HOLD EXCURSION") : QString();
        if (role != Qt::DisplayRole)
            return QVariant();
        // Counted from 1 and returned as an int, not a string: row 0 shows 1.
        if (index.column() == 0)
            return index.row() + 1;
        // Prefix, column, then row: column 2 of row 5 reads "t2 5". The copy tests build their
        // expected text from the same pattern.
        return QStringLiteral("%1%2 %3").arg(m_prefix).arg(index.column()).arg(index.row());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QVariant();
        return QStringList{"No.", "Text", "Right"}.value(section);
    }

    void append(int rows)
    {
        // The last argument is the index of the last new row, so appending 1 to 100 rows announces
        // 100..100. The count must change between begin and end, and rows must be at least 1.
        beginInsertRows(QModelIndex(), m_rows, m_rows + rows - 1);
        m_rows += rows;
        endInsertRows();
    }
    void remove(int first, int last)
    {
        // Both ends are included. Texts are computed from the position, so a row that moves up
        // gets the text of its new place, while the selection model shifts its indexes with the
        // row.
        beginRemoveRows(QModelIndex(), first, last);
        m_rows -= last - first + 1;
        endRemoveRows();
    }
    void reset(int rows)
    {
        // A reset keeps no indexes: the views' selection and current row are gone afterwards,
        // unlike after a removal that spares them.
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    // Every text changes, as the time column does when milliseconds are switched on.
    void setPrefix(const QString &prefix)
    {
        m_prefix = prefix;
        // Names the display role only and spans every cell. It needs at least one row, since
        // index(-1, 2) would be invalid.
        emit dataChanged(index(0, 0), index(m_rows - 1, 2), {Qt::DisplayRole});
    }

    void forgetAsked()
    {
        // With these start values the next data() call sets both bounds. Until then firstAsked()
        // gives INT_MAX, so callers check asked() first where nothing may have been read.
        m_firstAsked = INT_MAX;
        m_lastAsked = -1;
    }
    bool asked() const { return m_lastAsked >= 0; }
    int firstAsked() const { return m_firstAsked; }
    int lastAsked() const { return m_lastAsked; }

private:
    int m_rows;
    QString m_prefix = QStringLiteral("t");
    // Mutable because data() is const and still has to record its rows.
    mutable int m_firstAsked = INT_MAX;
    mutable int m_lastAsked = -1;
};

// The record table's header and widths as the window sets them up, once the model is set.
template <typename View> void setUpAsTheWindow(View &view)
{
    // A template, because the same calls have to reach both a QTableView and a RecordView for the
    // picture comparison.
    QHeaderView *header = view.horizontalHeader();
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setSectionsClickable(false);
    header->setStretchLastSection(true);
    // Other tests rely on these widths: the second column runs from x 60 to 189, which is where
    // rowPoint() clicks and rowGeometry() probes.
    view.setColumnWidth(0, 60);
    view.setColumnWidth(1, 130);
}

// The selected rows as "2-5,7", from the ranges the selection model holds.
QString selectedRows(const RecordView &view)
{
    QList<QPair<int, int>> spans;
    for (const QItemSelectionRange &range : view.selectionModel()->selection())
        spans << qMakePair(range.top(), range.bottom());
    // The selection model may hold one stretch of rows as several ranges in any order, so they are
    // sorted by first row and joined before they are printed.
    std::sort(spans.begin(), spans.end());
    QStringList parts;
    for (int i = 0; i < spans.size(); ++i) {
        int first = spans.at(i).first;
        int last = spans.at(i).second;
        // Ranges that overlap or merely touch are joined: 3-3, 4-4 and 5-6 come out as "3-6". The
        // larger end is kept because a later range can lie inside an earlier one, and ++i skips
        // the range just taken in.
        while (i + 1 < spans.size() && spans.at(i + 1).first <= last + 1)
            last = std::max(last, spans.at(++i).second);
        parts << (first == last ? QString::number(first)
                                : QStringLiteral("%1-%2").arg(first).arg(last));
    }
    return parts.join(',');
}

// Where two pictures of the same size differ first, for the failure message.
QString firstDifference(const QImage &expected, const QImage &actual)
{
    // Checked first, as the loops below use the expected picture's size to read pixels from both.
    if (expected.size() != actual.size())
        return QStringLiteral("sizes differ");
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            if (expected.pixel(x, y) != actual.pixel(x, y)) {
                return QStringLiteral("at %1,%2: %3 instead of %4")
                    .arg(x)
                    .arg(y)
                    .arg(QColor(actual.pixel(x, y)).name(), QColor(expected.pixel(x, y)).name());
            }
        }
    }
    // An empty text means the pictures are equal; the callers test for just that.
    return QString();
}

// The window's rule: at the bottom the view follows new rows, scrolled up it stays put.
void followTheBottom(RecordView &view)
{
    QScrollBar *bar = view.verticalScrollBar();
    // Held by a shared pointer because both connections use the flag long after this function has
    // returned.
    auto atBottom = std::make_shared<bool>(bar->value() >= bar->maximum());
    QObject::connect(bar, &QScrollBar::valueChanged, &view,
                     [bar, atBottom](int value) { *atBottom = value >= bar->maximum(); });
    // When rows arrive the maximum has already grown, so comparing the value now would say "not at
    // the bottom". The flag still tells how it was before. The view is the context object, so the
    // connections end with it.
    QObject::connect(bar, &QScrollBar::rangeChanged, &view, [bar, atBottom](int, int maximum) {
        if (*atBottom)
            bar->setValue(maximum);
    });
}

// The rows whole in sight.
int rowsInSight(const RecordView &view)
{
    // The division drops the remainder: a viewport ten and a half rows high gives 10.
    return view.viewport()->height() / view.rowHeight();
}

} // namespace

// Tests RecordView on models that compute their rows. Most tests call showView() for a view with a
// fixed height of ten and a half rows, and the expected row numbers follow from that height. User
// input is written as short scripts which play() turns into mouse and key events; the outcome is
// read from the selection, the scroll bar, grabbed pictures and the rows the model was asked for.
// cleanup() drops view and model after each data row, so no state passes on through them.
class TestRecordView : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void looksLikeTheTableView_data();
    void looksLikeTheTableView();
    void rowGeometry_data();
    void rowGeometry();
    void paintsOnlyTheRowsInSight_data();
    void paintsOnlyTheRowsInSight();
    void repaintsWhatTheModelChanges_data();
    void repaintsWhatTheModelChanges();
    void selection_data();
    void selection();
    void dragBeyondTheSightScrolls();
    void copiesSelectedRows_data();
    void copiesSelectedRows();
    void followsTheBottomWhileRowsArrive();
    void paintsAsAWholePaintWould_data();
    void paintsAsAWholePaintWould();
    void removedRowsAndReset_data();
    void removedRowsAndReset();
    void tenMillionRows();
    void gutterShowsEachRowsMarks_data();
    void gutterShowsEachRowsMarks();

private:
    // A view of `rows` rows as the window sets it up, ten rows whole in sight.
    RecordView *showView(int rows);
    // One step of a selection script: "click 3", "shift 5", "ctrl 2", "right 4",
    // "drag 2 6", "ctrl-drag 2 6", "key Shift+Down", "below".
    void play(const QString &step);
    QPoint rowPoint(int row) const;

    // Declared before the view, so that it is destroyed after the view that reads from it.
    std::unique_ptr<ComputedModel> m_model;
    std::unique_ptr<RecordView> m_view;
};

void TestRecordView::init()
{
    // The clipboard is shared by the whole process, so text copied by an earlier test must not be
    // there to satisfy a later one.
    QGuiApplication::clipboard()->clear();
}

void TestRecordView::cleanup()
{
    // The view goes first: setModel() does not take ownership, and the view would otherwise
    // outlive its model.
    m_view.reset();
    m_model.reset();
}

RecordView *TestRecordView::showView(int rows)
{
    // The members are empty at this point, as cleanup() has run since the last data row. Returns
    // null if the window is not exposed in time, so callers check the result before they use the
    // view.
    m_model = std::make_unique<ComputedModel>(rows);
    m_view = std::make_unique<RecordView>();
    m_view->setModel(m_model.get());
    setUpAsTheWindow(*m_view);
    m_view->show();
    // Ten rows and a half: the eleventh shows in part.
    const int chrome = m_view->height() - m_view->viewport()->height();
    // Header and frame are measured once the view is shown and added on top, so the viewport
    // itself gets the ten and a half rows. With rows 24 high that is 240 + 12 pixels.
    m_view->resize(320, chrome + 10 * m_view->rowHeight() + m_view->rowHeight() / 2);
    if (!QTest::qWaitForWindowExposed(m_view.get()))
        return nullptr;
    // Key steps need the focus, and the events are processed so that activation and layout are
    // settled before a test begins.
    m_view->activateWindow();
    m_view->setFocus();
    QCoreApplication::processEvents();
    return m_view.get();
}

QPoint TestRecordView::rowPoint(int row) const
{
    // The middle of the row, inside the second column. The row has to be in sight, or the point
    // falls outside the viewport; tests that scroll do so before they click.
    return QPoint(100, m_view->rowViewportPosition(row) + m_view->rowHeight() / 2);
}

// The first word picks the action and the rest are its row numbers or its key. Rows are turned
// into points at the moment of the step, so a step sees the scrolling done by those before it.
void TestRecordView::play(const QString &step)
{
    const QStringList words = step.split(' ');
    const QString action = words.at(0);
    QWidget *area = m_view->viewport();
    if (action == "key") {
        const QKeySequence sequence(words.at(1));
        // The key and its modifiers come packed in one number and are taken apart with the
        // modifier mask: "Shift+Down" becomes Key_Down with ShiftModifier.
        const int combined = sequence[0];
        QTest::keyClick(m_view.get(), Qt::Key(combined & ~Qt::KeyboardModifierMask),
                        Qt::KeyboardModifiers(combined & Qt::KeyboardModifierMask));
    } else if (action == "below") {
        // Two pixels above the viewport's bottom edge. That is beside the rows only if there are
        // few enough to leave free space, as with the 5 rows of the test that uses it.
        const QPoint beyond(100, area->height() - 2);
        QTest::mouseClick(area, Qt::LeftButton, Qt::NoModifier, beyond);
    } else if (action == "drag" || action == "ctrl-drag") {
        const Qt::KeyboardModifiers modifiers =
            action == "drag" ? Qt::NoModifier : Qt::ControlModifier;
        const int from = words.at(1).toInt();
        const int to = words.at(2).toInt();
        QTest::mousePress(area, Qt::LeftButton, modifiers, rowPoint(from));
        // The pointer visits each row on the way, in either direction. For "drag 6 2" the step is
        // -1 and the moves go to 5, 4, 3 and 2; the loop ends at to + step, so the target row is
        // included.
        const int step = from < to ? 1 : -1;
        for (int row = from + step; row != to + step; row += step)
            QTest::mouseMove(area, rowPoint(row));
        QTest::mouseRelease(area, Qt::LeftButton, modifiers, rowPoint(to));
    } else {
        // The remaining actions are single clicks that differ in button or modifier. An unknown
        // word fails the comparison with "click", which ends this function before any click is
        // sent.
        const int row = words.at(1).toInt();
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        Qt::MouseButton button = Qt::LeftButton;
        if (action == "shift")
            modifiers = Qt::ShiftModifier;
        else if (action == "ctrl")
            modifiers = Qt::ControlModifier;
        else if (action == "right")
            button = Qt::RightButton;
        else
            QCOMPARE(action, QString("click"));
        QTest::mouseClick(area, button, modifiers, rowPoint(row));
    }
}

void TestRecordView::looksLikeTheTableView_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("top");          // -1: scrolled to the end
    QTest::addColumn<QString>("selected"); // first-last row
    QTest::addColumn<bool>("focused");

    QTest::newRow("fewer rows than fit") << 4 << 0 << "" << false;
    QTest::newRow("full") << 40 << 0 << "" << false;
    QTest::newRow("scrolled, wide numbers") << 2000 << 1500 << "" << false;
    QTest::newRow("at the end") << 2000 << -1 << "1995-1999" << true;
    QTest::newRow("selection") << 40 << 0 << "2-4" << false;
    QTest::newRow("selection with focus") << 40 << 0 << "2-4" << true;
    // The selection begins above the top row 12, so only rows 12 to 15 of it can be seen.
    QTest::newRow("scrolled selection") << 40 << 12 << "10-15" << true;
}

void TestRecordView::looksLikeTheTableView()
{
    QFETCH(int, rows);
    QFETCH(int, top);
    QFETCH(QString, selected);
    QFETCH(bool, focused);

    // Declared before the window, so it outlives both views, which become the window's children
    // through the layout. The fixture's own view is not used here, as two widgets are needed side
    // by side.
    ComputedModel model(rows);
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *table = new QTableView;
    auto *view = new RecordView;
    // The record table as it was, before the view of its own.
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->setModel(&model);
    view->setModel(&model);
    setUpAsTheWindow(*table);
    setUpAsTheWindow(*view);
    for (QWidget *each : {static_cast<QWidget *>(table), static_cast<QWidget *>(view)}) {
        // The same size for both, since the pictures are compared pixel by pixel.
        each->setFixedSize(330, 300);
        layout->addWidget(each);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QCoreApplication::processEvents();

    // Equal maxima mean that both count the same number of rows per page, so one scroll value puts
    // the same row on top in each. Without that the pictures could not match.
    QCOMPARE(view->verticalScrollBar()->maximum(), table->verticalScrollBar()->maximum());
    if (top < 0)
        top = table->verticalScrollBar()->maximum();
    table->verticalScrollBar()->setValue(top);
    view->verticalScrollBar()->setValue(top);
    QCOMPARE(view->topRow(), top);
    if (!selected.isEmpty()) {
        const QStringList ends = selected.split('-');
        // From column 0 to column 2, so whole rows are selected, as the table does with
        // SelectRows.
        const QItemSelection rowsSelected(model.index(ends.at(0).toInt(), 0),
                                          model.index(ends.at(1).toInt(), 2));
        table->selectionModel()->select(rowsSelected, QItemSelectionModel::ClearAndSelect);
        // The current cell is set apart from the selection, and NoUpdate keeps the selected rows
        // as they are. Both views get the same column, as the focus may be drawn around the
        // current cell.
        table->selectionModel()->setCurrentIndex(model.index(ends.at(1).toInt(), 1),
                                                 QItemSelectionModel::NoUpdate);
        view->selectionModel()->select(rowsSelected, QItemSelectionModel::ClearAndSelect);
        view->selectionModel()->setCurrentIndex(model.index(ends.at(1).toInt(), 1),
                                                QItemSelectionModel::NoUpdate);
    }
    // Only one widget can have the focus, so each gets it just before its own picture is taken.
    // Without focus both are cleared. The events are processed first so that the change has
    // arrived when the widget is drawn.
    const auto picture = [&](QWidget *each) {
        if (focused) {
            each->setFocus(Qt::TabFocusReason);
        } else {
            table->clearFocus();
            view->clearFocus();
        }
        QCoreApplication::processEvents();
        return each->grab().toImage();
    };
    const QImage expected = picture(table);
    const QImage actual = picture(view);
    const QString difference = firstDifference(expected, actual);
    // Both pictures are written to the temporary directory before the test fails, so that they can
    // be looked at side by side.
    if (!difference.isEmpty()) {
        expected.save(QDir::temp().filePath("TestRecordView-table.png"));
        actual.save(QDir::temp().filePath("TestRecordView-view.png"));
    }
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestRecordView::rowGeometry_data()
{
    QTest::addColumn<int>("top");        // -1: scrolled to the end
    QTest::addColumn<bool>("fromBelow"); // y counts up from the viewport's bottom edge
    QTest::addColumn<int>("rowsAway");   // y in row heights from that edge
    QTest::addColumn<int>("dy");         // and pixels
    QTest::addColumn<int>("row");        // at that y; -1 for none

    // The start of each row of data gives y as an edge, a number of row heights and some pixels,
    // so the cases hold for any font. "scrolled" is 3 rows and 2 pixels below the top at 250, thus
    // row 253.
    QTest::newRow("first pixel") << 0 << false << 0 << 0 << 0;
    QTest::newRow("last pixel of the first row") << 0 << false << 1 << -1 << 0;
    QTest::newRow("second row") << 0 << false << 1 << 0 << 1;
    QTest::newRow("above the rows") << 0 << false << 0 << -1 << -1;
    QTest::newRow("scrolled") << 250 << false << 3 << 2 << 253;
    QTest::newRow("one row off the end, top") << 989 << false << 0 << 0 << 989;
    // One step before the end the rows still align with the top edge: 989 to 998 are whole, and
    // the half row at the bottom is 999.
    QTest::newRow("one row off the end, bottom") << 989 << true << 0 << -1 << 999;
    QTest::newRow("end, last pixel") << -1 << true << 0 << -1 << 999;
    QTest::newRow("end, top of the last row") << -1 << true << 1 << 0 << 999;
    QTest::newRow("end, above the last row") << -1 << true << 1 << -1 << 998;
    // Scrolled to the end, the rows align with the bottom edge instead. The ten whole rows are 990
    // to 999, and the spare half row moves to the top, where it shows part of 989.
    QTest::newRow("end, the row in part at the top") << -1 << false << 0 << 0 << 989;
    QTest::newRow("end, below the last row") << -1 << true << 0 << 0 << -1;
}

void TestRecordView::rowGeometry()
{
    QFETCH(int, top);
    QFETCH(bool, fromBelow);
    QFETCH(int, rowsAway);
    QFETCH(int, dy);
    QFETCH(int, row);

    RecordView *view = showView(1000);
    QVERIFY(view);
    // 1000 rows less the ten whole ones; the half row does not count as a page row.
    QCOMPARE(view->verticalScrollBar()->maximum(), 990);
    view->verticalScrollBar()->setValue(top < 0 ? 990 : top);
    const int h = view->rowHeight();
    // With rows 24 high the viewport is 252 high. "end, above the last row" then gives 252 - 24 -
    // 1 = 227, the last pixel of row 998.
    const int y = (fromBelow ? view->viewport()->height() - rowsAway * h : rowsAway * h) + dy;
    QCOMPARE(view->rowAt(y), row);
    const QModelIndex index = view->indexAt(QPoint(70, y));
    QCOMPARE(index.isValid() ? index.row() : -1, row);
    if (row < 0)
        return;
    QCOMPARE(index.column(), 1); // x 70 lies in the second column, 60 wide
    const int rowTop = view->rowViewportPosition(row);
    // The row found must be the one whose span holds y, which ties rowAt() and
    // rowViewportPosition() together as inverses of each other.
    QVERIFY(rowTop <= y && y < rowTop + h);
    // The cell leaves its grid line out.
    const QRect cell = view->visualRect(index);
    QCOMPARE(cell, QRect(60, rowTop, 130 - 1, h - 1));
    // At the end the last row sits on the bottom edge.
    if (top < 0 && row == 999)
        QCOMPARE(rowTop + h, view->viewport()->height());
}

void TestRecordView::paintsOnlyTheRowsInSight_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("firstPainted");
    QTest::addColumn<int>("lastPainted");

    // Ten rows whole in sight and one in part, below them or, at the end, above.
    QTest::newRow("100, top") << 100 << 0 << 0 << 10;
    QTest::newRow("100, middle") << 100 << 40 << 40 << 50;
    QTest::newRow("100, end") << 100 << 90 << 89 << 99;
    // The same eleven rows are expected as with 100 rows: what a paint reads must not depend on
    // the size of the model.
    QTest::newRow("10 M, top") << 10'000'000 << 0 << 0 << 10;
    QTest::newRow("10 M, middle") << 10'000'000 << 5'000'000 << 5'000'000 << 5'000'010;
    QTest::newRow("10 M, end") << 10'000'000 << 10'000'000 - 10 << 10'000'000 - 11
                               << 10'000'000 - 1;
}

void TestRecordView::paintsOnlyTheRowsInSight()
{
    QFETCH(int, rows);
    QFETCH(int, top);
    QFETCH(int, firstPainted);
    QFETCH(int, lastPainted);

    RecordView *view = showView(rows);
    QVERIFY(view);
    QCOMPARE(rowsInSight(*view), 10);
    view->verticalScrollBar()->setValue(top);
    QCOMPARE(view->topRow(), top);
    // Forgotten after scrolling and right before the grab, so that rows read while the view was
    // set up or scrolled do not count.
    m_model->forgetAsked();
    view->viewport()->grab();
    QCOMPARE(m_model->firstAsked(), firstPainted);
    QCOMPARE(m_model->lastAsked(), lastPainted);
}

void TestRecordView::repaintsWhatTheModelChanges_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("firstPainted"); // -1: nothing painted
    QTest::addColumn<int>("lastPainted");

    // An appended row out of sight must not make the view read anything. In the next case only the
    // new row 5 may be read, so repainting the whole view would fail.
    QTest::newRow("a row below the sight") << 100 << "append" << -1 << -1;
    QTest::newRow("a row in the free space") << 5 << "append" << 5 << 5;
    QTest::newRow("every text") << 100 << "texts" << 0 << 10;
}

void TestRecordView::repaintsWhatTheModelChanges()
{
    QFETCH(int, rows);
    QFETCH(QString, change);
    QFETCH(int, firstPainted);
    QFETCH(int, lastPainted);

    RecordView *view = showView(rows);
    QVERIFY(view);
    // Paints at once, so no earlier paint is pending that could be counted as an effect of the
    // change.
    view->viewport()->repaint();
    m_model->forgetAsked();
    if (change == "append")
        m_model->append(1);
    else
        m_model->setPrefix("u");
    // Let the pending paints happen.
    QTest::qWait(50);
    // The check of asked() comes first because firstAsked() is INT_MAX, not -1, when nothing was
    // read.
    QCOMPARE(m_model->asked() ? m_model->firstAsked() : -1, firstPainted);
    QCOMPARE(m_model->asked() ? m_model->lastAsked() : -1, lastPainted);
}

void TestRecordView::selection_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("current"); // row; -1 for none

    QTest::newRow("click") << 100 << "click 3"
                           << "3" << 3;
    QTest::newRow("another click") << 100 << "click 3; click 5"
                                   << "5" << 5;
    QTest::newRow("shift click down") << 100 << "click 3; shift 6"
                                      << "3-6" << 6;
    QTest::newRow("shift click up") << 100 << "click 6; shift 3"
                                    << "3-6" << 3;
    // The anchor stays on row 3 through both Shift clicks, so the second one shrinks 3-8 to 3-5
    // instead of extending from 8.
    QTest::newRow("shift click again from the anchor") << 100 << "click 3; shift 8; shift 5"
                                                       << "3-5" << 5;
    QTest::newRow("ctrl click adds") << 100 << "click 3; ctrl 6"
                                     << "3,6" << 6;
    QTest::newRow("ctrl click removes") << 100 << "click 3; shift 6; ctrl 4"
                                        << "3,5-6" << 4;
    // A Ctrl click moves the anchor to its row. The Shift click then spans 6-8 and leaves the
    // separate row 3 selected.
    QTest::newRow("shift after ctrl extends from there") << 100 << "click 3; ctrl 6; shift 8"
                                                         << "3,6-8" << 8;
    QTest::newRow("right click outside the selection") << 100 << "click 3; shift 5; right 8"
                                                       << "8" << 8;
    QTest::newRow("right click inside keeps it") << 100 << "click 3; shift 5; right 4"
                                                 << "3-5" << 4;
    // A click on the free space clears the selection but leaves the current row where it was.
    QTest::newRow("click beside the rows") << 5 << "click 2; below"
                                           << "" << 2;
    QTest::newRow("drag down") << 100 << "drag 2 6"
                               << "2-6" << 6;
    QTest::newRow("drag up") << 100 << "drag 6 2"
                             << "2-6" << 2;
    QTest::newRow("drag replaces") << 100 << "click 8; drag 2 4"
                                   << "2-4" << 4;
    QTest::newRow("ctrl drag adds") << 100 << "click 0; ctrl-drag 3 5"
                                    << "0,3-5" << 5;
    // The row where the drag begins decides: row 2 is selected, so the drag takes 2-4 out of 0-7.
    // In the case before it began on an unselected row and added.
    QTest::newRow("ctrl drag on a selection removes") << 100 << "click 0; shift 7; ctrl-drag 2 4"
                                                      << "0-1,5-7" << 4;
    QTest::newRow("down") << 100 << "click 3; key Down"
                          << "4" << 4;
    QTest::newRow("up") << 100 << "click 3; key Up"
                        << "2" << 2;
    QTest::newRow("up at the first row") << 100 << "click 0; key Up"
                                         << "0" << 0;
    QTest::newRow("down at the last row") << 5 << "click 4; key Down"
                                          << "4" << 4;
    QTest::newRow("shift down") << 100 << "click 3; key Shift+Down; key Shift+Down"
                                << "3-5" << 5;
    // The current row goes 4, 3, 2 while the anchor stays on 3, so the range turns over at the
    // anchor and ends as 2-3.
    QTest::newRow("shift up past the anchor")
        << 100 << "click 3; key Shift+Down; key Shift+Up; key Shift+Up"
        << "2-3" << 2;
    QTest::newRow("shift click after keys") << 100 << "click 3; key Down; shift 7"
                                            << "4-7" << 7;
    // With Ctrl the current row moves and the selection stays behind, so the two differ from here
    // on; the next case selects the row reached that way.
    QTest::newRow("ctrl down moves alone") << 100 << "click 3; key Ctrl+Down"
                                           << "3" << 4;
    QTest::newRow("ctrl space toggles") << 100 << "click 3; key Ctrl+Down; key Ctrl+Space"
                                        << "3-4" << 4;
    QTest::newRow("page down") << 100 << "click 3; key PgDown"
                               << "13" << 13;
    // A page is the ten whole rows: End goes to 99 and PgUp to 99 - 10 = 89. In the next case 98 +
    // 10 would pass the end and stops at 99.
    QTest::newRow("page up") << 100 << "click 3; key End; key PgUp"
                             << "89" << 89;
    QTest::newRow("page down near the end") << 100 << "click 3; key End; key Up; key PgDown"
                                            << "99" << 99;
    QTest::newRow("shift page down") << 100 << "click 3; key Shift+PgDown"
                                     << "3-13" << 13;
    QTest::newRow("end") << 100 << "click 3; key End"
                         << "99" << 99;
    QTest::newRow("home") << 100 << "click 3; key End; key Home"
                          << "0" << 0;
    QTest::newRow("shift end") << 100 << "click 3; key Shift+End"
                               << "3-99" << 99;
    QTest::newRow("ctrl end moves alone") << 100 << "click 3; key Ctrl+End"
                                          << "3" << 99;
    // Selecting everything leaves the current row on 3; it does not jump to either end.
    QTest::newRow("ctrl a") << 100 << "click 3; key Ctrl+A"
                            << "0-99" << 3;
    QTest::newRow("ctrl a, then a click") << 100 << "key Ctrl+A; click 4"
                                          << "4" << 4;
    // Focused from the keyboard, the top row in sight is current, not yet selected.
    QTest::newRow("keys before any click") << 100 << "key Down"
                                           << "1" << 1;
}

void TestRecordView::selection()
{
    QFETCH(int, rows);
    QFETCH(QString, steps);
    QFETCH(QString, selected);
    QFETCH(int, current);

    RecordView *view = showView(rows);
    QVERIFY(view);
    QCOMPARE(rowsInSight(*view), 10);
    for (const QString &step : steps.split("; "))
        play(step);
    QCOMPARE(selectedRows(*view), selected);
    QCOMPARE(view->currentIndex().isValid() ? view->currentIndex().row() : -1, current);
    // The view's own count has to agree with the one Qt works out from the selection.
    QCOMPARE(view->selectedRowCount(), view->selectionModel()->selectedRows().size());
    // The current row is in sight, whole.
    if (current >= 0) {
        QVERIFY(view->topRow() <= current);
        QVERIFY(current < view->topRow() + rowsInSight(*view));
    }
}

void TestRecordView::dragBeyondTheSightScrolls()
{
    RecordView *view = showView(100);
    QVERIFY(view);
    QWidget *area = view->viewport();
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, rowPoint(2));
    // A single move, three row heights below the viewport. No further move follows, so the
    // scrolling has to go on by itself while the button is held.
    QTest::mouseMove(area, QPoint(100, area->height() + 3 * view->rowHeight()));
    // The rows go by while the pointer stays below, and the selection grows with them.
    QTRY_VERIFY(view->topRow() >= 5);
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier,
                        QPoint(100, area->height() + 3 * view->rowHeight()));
    // How many rows went by depends on timing, so the expected range is built from the row that
    // was reached rather than from a fixed number.
    const int current = view->currentIndex().row();
    QVERIFY(current >= 15);
    QCOMPARE(selectedRows(*view), QStringLiteral("2-%1").arg(current));
    QVERIFY(view->topRow() <= current && current < view->topRow() + rowsInSight(*view));
}

void TestRecordView::copiesSelectedRows_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("text");  // rows, first-last
    QTest::addColumn<int>("limitedTo"); // -1: not limited

    QTest::newRow("one row") << "click 3" << 100 << "3-3" << -1;
    QTest::newRow("a range") << "click 5; shift 2" << 100 << "2-5" << -1;
    // Clicked in the order 7, 1, 4, but the copied text has to follow the order of the rows.
    QTest::newRow("in row order") << "click 7; ctrl 1; ctrl 4" << 100 << "1-1,4-4,7-7" << -1;
    QTest::newRow("all") << "key Ctrl+A" << 1000 << "0-199" << -1;
    QTest::newRow("the first ones of too many") << "key Ctrl+A" << 25 << "0-24" << 25;
    // Six rows are selected in two ranges and the limit is 5, so the first range is copied whole
    // and the second gives just rows 7 and 8.
    QTest::newRow("limit across ranges")
        << "click 1; shift 3; ctrl 7; shift 9" << 5 << "1-3,7-8" << 5;
    QTest::newRow("nothing selected") << "" << 100 << "" << -1;
}

void TestRecordView::copiesSelectedRows()
{
    QFETCH(QString, steps);
    QFETCH(int, limit);
    QFETCH(QString, text);
    QFETCH(int, limitedTo);

    RecordView *view = showView(200);
    QVERIFY(view);
    view->setCopyLimit(limit);
    QSignalSpy limited(view, &RecordView::copyLimited);
    // Splitting an empty text still gives one empty step, which play() would reject, so no steps
    // are played in that case.
    if (!steps.isEmpty()) {
        for (const QString &step : steps.split("; "))
            play(step);
    }
    // A known text shows whether the copy touched the clipboard: with nothing selected it must
    // still be there.
    QGuiApplication::clipboard()->setText("before");
    QTest::keySequence(view, QKeySequence::Copy);

    QString expected;
    for (const QString &span : text.split(',', Qt::SkipEmptyParts)) {
        const QStringList ends = span.split('-');
        // One line per row, cells parted by tabs and each line closed by a newline, the last one
        // too. Row 3 reads "4", "t1 3" and "t2 3"; %2 stands twice and is filled by the one row
        // number.
        for (int row = ends.at(0).toInt(); row <= ends.at(1).toInt(); ++row)
            expected += QStringLiteral("%1\tt1 %2\tt2 %2\n").arg(row + 1).arg(row);
    }
    QCOMPARE(QGuiApplication::clipboard()->text(), text.isEmpty() ? QString("before") : expected);
    QCOMPARE(limited.size(), limitedTo < 0 ? 0 : 1);
    if (limitedTo >= 0) {
        // The signal carries the rows copied and then the rows selected: 25 and 200 when all rows
        // are chosen with a limit of 25.
        QCOMPARE(limited.at(0).at(0).toInt(), limitedTo);
        QCOMPARE(limited.at(0).at(1).toInt(), view->selectedRowCount());
    }
}

void TestRecordView::followsTheBottomWhileRowsArrive()
{
    // Starting empty takes the view through the moment when the rows first exceed its height,
    // where the scroll range begins to grow from 0.
    RecordView *view = showView(0);
    QVERIFY(view);
    QScrollBar *bar = view->verticalScrollBar();
    followTheBottom(*view);
    // Asks for the whole cell, so a last row that is cut off at the bottom edge does not count.
    const auto lastRowInSight = [&] {
        const QRect last = view->visualRect(m_model->index(m_model->rowCount() - 1, 0));
        return view->viewport()->rect().contains(last);
    };

    for (int i = 0; i < 40; ++i) {
        m_model->append(1);
        QVERIFY(lastRowInSight());
    }
    // 40 rows less the ten in sight.
    QCOMPARE(bar->value(), 30);
    // The row scrolled in is painted.
    m_model->forgetAsked();
    m_model->append(1);
    QTest::qWait(50);
    QCOMPARE(m_model->lastAsked(), 40);

    // Moving the bar away from the end clears the remembered flag, so the ten new rows extend the
    // range to 51 - 10 = 41 and leave the value at 5.
    bar->setValue(5);
    m_model->append(10);
    QCOMPARE(bar->value(), 5);
    QCOMPARE(bar->maximum(), 41);

    // Back at the end the flag is set again, and the next rows pull the view along with them.
    view->scrollToBottom();
    m_model->append(3);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(lastRowInSight());
}

void TestRecordView::paintsAsAWholePaintWould_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("steps");

    QTest::newRow("rows arrive at the end") << 30 << "end; append 1; append 1; append 3";
    QTest::newRow("rows fill the free space") << 3 << "append 1; append 2; append 3";
    // 25 rows in the end, so the maximum rises from 0 to 15. The view counted as at the bottom
    // while everything fitted, and therefore follows.
    QTest::newRow("rows overflow the free space") << 3 << "append 2; append 20";
    QTest::newRow("rows arrive below the sight") << 30 << "append 1; append 5";
    // Each scroll is relative to the one before: the top row goes to 1, 5 and 8 before the jump to
    // the end.
    QTest::newRow("scrolled by a row and more") << 100 << "scroll 1; scroll 4; scroll 3; end";
    QTest::newRow("away from the end and back") << 100 << "end; scroll 80; end";
    QTest::newRow("keys") << 100 << "click 8; key Shift+Down; key Shift+Down; key Down; key PgDown";
    QTest::newRow("new texts") << 100 << "scroll 7; texts";
    // The last 50 rows go while the view shows them, so it has to move back to row 40 and draw
    // quite different rows.
    QTest::newRow("rows removed") << 100 << "end; remove 50";
}

void TestRecordView::paintsAsAWholePaintWould()
{
    QFETCH(int, rows);
    QFETCH(QString, steps);

    RecordView *view = showView(rows);
    QVERIFY(view);
    QScrollBar *bar = view->verticalScrollBar();
    followTheBottom(*view);
    // Words not handled here, such as clicks and keys, go on to play(). "remove" takes rows from
    // the end, and "end" goes through the view's own scrollToBottom().
    for (const QString &step : steps.split("; ")) {
        const QStringList words = step.split(' ');
        if (words.at(0) == "append")
            m_model->append(words.at(1).toInt());
        else if (words.at(0) == "remove")
            m_model->remove(m_model->rowCount() - words.at(1).toInt(), m_model->rowCount() - 1);
        else if (words.at(0) == "scroll")
            bar->setValue(bar->value() + words.at(1).toInt());
        else if (words.at(0) == "end")
            view->scrollToBottom();
        else if (words.at(0) == "texts")
            m_model->setPrefix("u");
        else
            play(step);
        // Each step painted on its own, onto what the one before left.
        QTest::qWait(20);
    }
    // What the steps left on the screen is what painting the whole view gives.
    const QImage shown = view->screen()->grabWindow(view->winId()).toImage();
    const QImage whole = view->grab().toImage();
    // Offscreen with QT_SCALE_FACTOR the screen gives the window at its logical size.
    if (shown.size() != whole.size())
        QSKIP("the screen grab is not in device pixels");
    // Converted to the screen's format first, so a difference in pixel format does not pass for a
    // difference in painting.
    const QString difference = firstDifference(whole.convertToFormat(shown.format()), shown);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestRecordView::removedRowsAndReset_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("rowsLeft");
    QTest::addColumn<QString>("selected"); // after the change; rows 20-25 were selected
    QTest::addColumn<int>("current");      // 25 was current

    QTest::newRow("all removed") << "remove 0 999" << 0 << "" << -1;
    // Ten rows vanish above the selection, so 20-25 becomes 10-15 and the current row goes from 25
    // to 15.
    QTest::newRow("rows above removed") << "remove 0 9" << 990 << "10-15" << 15;
    QTest::newRow("tail removed") << "remove 500 999" << 500 << "20-25" << 25;
    QTest::newRow("reset") << "reset 50" << 50 << "" << -1;
    QTest::newRow("reset to nothing") << "reset 0" << 0 << "" << -1;
}

void TestRecordView::removedRowsAndReset()
{
    QFETCH(QString, change);
    QFETCH(int, rowsLeft);
    QFETCH(QString, selected);
    QFETCH(int, current);

    RecordView *view = showView(1000);
    QVERIFY(view);
    play("click 0");
    view->verticalScrollBar()->setValue(20);
    play("click 20");
    play("shift 25");
    // Scrolled far past what some changes leave: with 500 rows left the maximum is 490, with 50 it
    // is 40, so the value 700 has to come down.
    view->verticalScrollBar()->setValue(700);

    const QStringList words = change.split(' ');
    if (words.at(0) == "remove")
        m_model->remove(words.at(1).toInt(), words.at(2).toInt());
    else
        m_model->reset(words.at(1).toInt());

    QCOMPARE(m_model->rowCount(), rowsLeft);
    QCOMPARE(selectedRows(*view), selected);
    QCOMPARE(view->currentIndex().isValid() ? view->currentIndex().row() : -1, current);
    QScrollBar *bar = view->verticalScrollBar();
    QCOMPARE(bar->maximum(), std::max(0, rowsLeft - 10));
    QVERIFY(bar->value() <= bar->maximum());
    // What is left paints, and nothing beyond it is asked for.
    m_model->forgetAsked();
    view->viewport()->grab();
    // Holds for an empty model as well, where nothing is asked and lastAsked() stays at -1. The
    // next line demands that data() is read exactly when rows are left.
    QVERIFY(m_model->lastAsked() < rowsLeft);
    QCOMPARE(m_model->asked(), rowsLeft > 0);
    // A Shift click extends from the selection's anchor, moved with its row.
    if (!selected.isEmpty()) {
        const int anchor = selected.split('-').at(0).toInt();
        // The target must be in sight before play() can click it. After the removal above, the
        // anchor is 10 and the click on 18 gives 10-18.
        view->scrollToRow(anchor + 8);
        play(QStringLiteral("shift %1").arg(anchor + 8));
        QCOMPARE(selectedRows(*view), QStringLiteral("%1-%2").arg(anchor).arg(anchor + 8));
    }
}

void TestRecordView::tenMillionRows()
{
    // Large enough that work done once per row of the model would show, and that pixel positions
    // counted from row 0 could go beyond an int at usual row heights.
    constexpr int rows = 10'000'000;
    RecordView *view = showView(rows);
    QVERIFY(view);
    QScrollBar *bar = view->verticalScrollBar();
    QCOMPARE(bar->maximum(), rows - 10);

    view->scrollToBottom();
    QCOMPARE(view->topRow(), rows - 10);
    const QRect last = view->visualRect(m_model->index(rows - 1, 2));
    QVERIFY(view->viewport()->rect().contains(last));
    m_model->forgetAsked();
    view->viewport()->grab();
    // Eleven rows: the ten whole ones and the one shown in part at the top.
    QCOMPARE(m_model->firstAsked(), rows - 11);
    QCOMPARE(m_model->lastAsked(), rows - 1);

    // Keys reach either end and a whole selection is copied as far as the limit.
    play("key Ctrl+Home");
    QCOMPARE(view->topRow(), 0);
    play("key Shift+End");
    QCOMPARE(selectedRows(*view), QStringLiteral("0-%1").arg(rows - 1));
    QCOMPARE(view->topRow(), rows - 10);
    QSignalSpy limited(view, &RecordView::copyLimited);
    play("key Ctrl+C");
    QCOMPARE(limited.size(), 1);
    QCOMPARE(limited.at(0).at(1).toInt(), rows);
    const QString copied = QGuiApplication::clipboard()->text();
    // Each copied row ends with one newline, so counting them gives the number of rows. The limit
    // is read from the view, as this test sets none.
    QCOMPARE(copied.count('\n'), view->copyLimit());
    QVERIFY(copied.startsWith("1\tt1 0\tt2 0\n"));

    // Cleared, it is an empty table that fills again.
    m_model->remove(0, rows - 1);
    QCOMPARE(bar->maximum(), 0);
    QCOMPARE(selectedRows(*view), QString());
    view->viewport()->grab();
    // Three rows fit into the view, so the range stays 0 and painting reads up to row 2 only.
    m_model->append(3);
    QCOMPARE(bar->maximum(), 0);
    m_model->forgetAsked();
    view->viewport()->grab();
    QCOMPARE(m_model->lastAsked(), 2);
}

// Makes a QApplication, which widgets need before they can be created. The slots defined further
// down are found through the class declaration above.
QTEST_MAIN(TestRecordView)
void TestRecordView::gutterShowsEachRowsMarks_data()
{
    QTest::addColumn<int>("top"); // the top row in sight
    QTest::addColumn<int>("selected");

    QTest::newRow("at the top") << 0 << -1;
    // Rows scrolled into sight bring their own marks along, not those of the rows before.
    QTest::newRow("scrolled by a row") << 1 << -1;
    // Rows 42 to 51 are in sight and the marked ones are 45 and 49, which is as few as the checks
    // below allow.
    QTest::newRow("scrolled far") << 42 << -1;
    QTest::newRow("marked row selected") << 0 << 5;
}

void TestRecordView::gutterShowsEachRowsMarks()
{
    QFETCH(int, top);
    QFETCH(int, selected);
    RecordView *view = showView(100);
    QVERIFY(view);
    // Taken before the gutter is switched on, as the starting point for the shift and for the
    // return at the end.
    const int columnsAt = view->viewport()->x();
    view->setGutterRoles(symbolsRole, namesRole);
    QCoreApplication::processEvents();
    // Beside the columns, which move over by its width under their titles.
    const int gutter = view->gutterWidth();
    QVERIFY(gutter > 0);
    QCOMPARE(view->viewport()->x(), columnsAt + gutter);
    QCOMPARE(view->horizontalHeader()->x(), view->viewport()->x());
    // The gutter is the view's own strip: the model gets no extra column for it.
    QCOMPARE(view->model()->columnCount(), 3);

    // Painted onto what the view showed before, as on the screen.
    QTest::qWait(20);
    view->verticalScrollBar()->setValue(top);
    if (selected >= 0)
        play(QStringLiteral("click %1").arg(selected));
    QTest::qWait(20);
    const QImage picture = view->screen()->grabWindow(view->winId()).toImage();
    const QImage whole = view->grab().toImage();
    if (picture.size() != whole.size())
        QSKIP("the screen grab is not in device pixels");
    const QString difference = firstDifference(whole.convertToFormat(picture.format()), picture);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // Cuts a row's piece of the gutter out of the picture. The strip lies directly left of the
    // viewport, hence the x of the viewport less the gutter's width.
    const auto strip = [&](int row) {
        const QPoint at = view->viewport()->pos();
        return picture.copy(at.x() - gutter, at.y() + view->rowViewportPosition(row), gutter,
                            view->rowHeight());
    };
    QVector<int> marked;
    QVector<int> plain;
    // The selected row is left out of both lists, because its strip is drawn differently and would
    // break the comparisons within a list.
    for (int row = top; row < top + rowsInSight(*view); ++row) {
        if (row != selected)
            (isMarked(row) ? marked : plain) << row;
    }
    // Two of each kind are needed, so that the loops below compare a strip with another one and
    // not just with itself.
    QVERIFY(marked.size() >= 2 && plain.size() >= 2);
    for (int row : marked)
        QVERIFY2(strip(row) != strip(plain.first()), qPrintable(QString::number(row)));
    // Each marked row has the same symbols, so their strips must be the same to the pixel. One
    // that kept the marks of a row scrolled away would differ.
    for (int row : marked)
        QVERIFY2(strip(row) == strip(marked.first()), qPrintable(QString::number(row)));
    for (int row : plain)
        QVERIFY2(strip(row) == strip(plain.first()), qPrintable(QString::number(row)));
    if (selected >= 0) {
        // Selected and marked, the strip matches neither list.
        QVERIFY(strip(selected) != strip(marked.first()));
        QVERIFY(strip(selected) != strip(plain.first()));
    }

    // The tool tip names the marks of the row under the pointer, and nothing beside the others.
    QWidget *gutterStrip = view->childAt(
        view->viewport()->x() - gutter / 2,
        view->viewport()->y() + view->rowViewportPosition(marked.first()) + view->rowHeight() / 2);
    QVERIFY(gutterStrip);
    // Two pixels below the row's top edge, in the strip's own coordinates: the tip has to belong
    // to the row from its edge on, not just in the middle.
    const QPoint inMarked = gutterStrip->mapFrom(
        view, QPoint(view->viewport()->x() - gutter / 2,
                     view->viewport()->y() + view->rowViewportPosition(marked.first()) + 2));
    // The help event is sent directly, so the test does not wait for the hover delay.
    QHelpEvent help(QEvent::ToolTip, inMarked, gutterStrip->mapToGlobal(inMarked));
    QCoreApplication::sendEvent(gutterStrip, &help);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("HOLD EXCURSION"));
    const QPoint inPlain = gutterStrip->mapFrom(
        view, QPoint(view->viewport()->x() - gutter / 2,
                     view->viewport()->y() + view->rowViewportPosition(plain.first()) + 2));
    QHelpEvent other(QEvent::ToolTip, inPlain, gutterStrip->mapToGlobal(inPlain));
    QCoreApplication::sendEvent(gutterStrip, &other);
    // Retried, because a tool tip may take a moment to hide after it is told to.
    QTRY_VERIFY(QToolTip::text().isEmpty());

    // A click on the gutter takes its row, as one on the row's cells does.
    const int clicked = plain.last();
    // Aimed at an unmarked row, so that the click is shown to work where the gutter has nothing to
    // display.
    QTest::mouseClick(gutterStrip, Qt::LeftButton, {},
                      gutterStrip->mapFrom(view, QPoint(view->viewport()->x() - gutter / 2,
                                                        view->viewport()->y() +
                                                            view->rowViewportPosition(clicked) +
                                                            view->rowHeight() / 2)));
    QCOMPARE(selectedRows(*view), QString::number(clicked));

    // Hidden again, the columns take the room back.
    view->setGutterRoles(-1, -1);
    // With -1 for both roles the gutter has no width, and the columns must be back at the x noted
    // at the start.
    QCOMPARE(view->gutterWidth(), 0);
    QCOMPARE(view->viewport()->x(), columnsAt);
}

#include "TestRecordView.moc"
