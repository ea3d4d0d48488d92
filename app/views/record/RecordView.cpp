// SPDX-License-Identifier: MIT
#include "RecordView.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace {

// The grid line closes every cell on its right and bottom edge, as in QTableView.
constexpr int gridSize = 1;
// One scroll step every 50 ms, about 20 a second, while a drag is held above or below the
// viewport; timerEvent decides how many rows a step covers.
constexpr int autoScrollMs = 50;

} // namespace

// The strip left of the first column: each row's symbols, in line with its cells.
class RecordView::Gutter : public QWidget
{
public:
    // A child of the view and not of the viewport, so moving the viewport's pixels leaves it as it
    // was: scrollContentsBy and the view's paintEvent have to ask for its repaint.
    explicit Gutter(RecordView *view) : QWidget(view), m_view(view) {}

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip)
            return QWidget::event(event);
        const QPoint at = static_cast<QHelpEvent *>(event)->pos();
        const QString text = toolTip(m_view->rowAt(at.y()));
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text, this);
        // Handled even without a text, so the event does not travel on to the parent view.
        return true;
    }

    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), palette().base());
        const int rows = m_view->rowCount();
        const QAbstractItemModel *model = m_view->m_model;
        if (rows > 0 && model) {
            // rowAtY knows no bounds: below the last of 5 rows it may answer 8. Clamped here, a
            // strip wholly beside the rows gives first > last and the loop does not run.
            const int first = int(qMax<qint64>(0, m_view->rowAtY(event->rect().top())));
            const int last = int(qMin<qint64>(rows - 1, m_view->rowAtY(event->rect().bottom())));
            for (int row = first; row <= last; ++row) {
                const QModelIndex index = model->index(row, 0);
                const QString symbols = index.data(m_view->m_gutterSymbolsRole).toString();
                const QRect rect(0, int(m_view->rowY(row)), width() - gridSize,
                                 m_view->m_rowHeight - gridSize);
                const bool selected = m_view->m_selection->isRowSelected(row, QModelIndex());
                if (selected)
                    painter.fillRect(rect, palette().highlight());
                if (symbols.isEmpty())
                    continue;
                painter.setPen(
                    palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
                painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, symbols);
            }
        }
        // Closed on its right like a cell, so it reads as a strip of its own.
        const QStyleOptionViewItem option = m_view->viewOptions();
        painter.setPen(QColor::fromRgba(
            QRgb(m_view->style()->styleHint(QStyle::SH_Table_GridLineColor, &option, m_view))));
        painter.drawLine(width() - gridSize, event->rect().top(), width() - gridSize,
                         event->rect().bottom());
    }

    // A row is taken by its gutter as by its cells: a click selects it, a drag rows with it.
    void mousePressEvent(QMouseEvent *event) override { toRows(event); }
    void mouseMoveEvent(QMouseEvent *event) override { toRows(event); }
    void mouseReleaseEvent(QMouseEvent *event) override { toRows(event); }

private:
    // Sends the event on to the viewport with x set to 0. The scroll area hands viewport mouse
    // events to RecordView's own handlers, so a press, drag or release here shares their anchor,
    // modifiers and auto-scroll.
    void toRows(QMouseEvent *event)
    {
        // The gutter and the viewport share their top edge: the row is at the same y.
        QMouseEvent moved(event->type(), QPointF(0, event->localPos().y()), event->windowPos(),
                          event->screenPos(), event->button(), event->buttons(),
                          event->modifiers());
        QCoreApplication::sendEvent(m_view->viewport(), &moved);
    }

    // An empty text makes event() hide the tip: that is the answer beside the rows (rowAt gives
    // -1), without a model and for a negative role.
    QString toolTip(int row) const
    {
        if (row < 0 || !m_view->m_model || m_view->m_gutterToolTipRole < 0)
            return QString();
        return m_view->m_model->index(row, 0).data(m_view->m_gutterToolTipRole).toString();
    }

    RecordView *m_view;
};

RecordView::RecordView(QWidget *parent)
    : QAbstractScrollArea(parent), m_header(new QHeaderView(Qt::Horizontal, this)),
      m_delegate(new QStyledItemDelegate(this))
{
    setFocusPolicy(Qt::StrongFocus);
    // A new width moves every column after it and changes the total length, so the horizontal
    // range is worked out again before the repaint.
    connect(m_header, &QHeaderView::sectionResized, this, [this] {
        updateScrollBars();
        viewport()->update();
    });
    connect(m_header, &QHeaderView::sectionMoved, viewport(), qOverload<>(&QWidget::update));
    connect(m_header, &QHeaderView::sectionCountChanged, this, &RecordView::updateGeometries);
    connect(m_header, &QHeaderView::geometriesChanged, this, &RecordView::updateGeometries);
    // Has to come before setModel, whose updateGeometries divides by the row height.
    updateRowHeight();
    // Makes the first selection model even without a model, so the other methods use m_selection
    // without a null check.
    setModel(nullptr);
}

RecordView::~RecordView() = default;

// Swaps the model without taking ownership. The selection model belongs to one model and is
// replaced with it, so selection, current index and anchor all start empty.
void RecordView::setModel(QAbstractItemModel *model)
{
    // The test of m_selection lets the constructor's call with a null model through; later calls
    // with the same model keep the selection.
    if (m_selection && model == m_model)
        return;
    // Only the connections made below are cut, by their handles; a plain disconnect of the model
    // from this view would also hit ones made elsewhere.
    for (const QMetaObject::Connection &connection : std::as_const(m_modelConnections))
        disconnect(connection);
    m_modelConnections.clear();
    // Set before the header gets the model, because the header's signals run updateGeometries at
    // once, and that counts the rows of m_model.
    m_model = model;
    m_header->setModel(model);
    delete m_selection;
    m_selection = new QItemSelectionModel(model, this);
    // A persistent index follows its row when others are inserted or removed above it, and turns
    // invalid when the row itself goes; hence the validity checks where the anchor is read.
    m_anchor = QPersistentModelIndex();
    connect(m_selection, &QItemSelectionModel::selectionChanged, viewport(),
            qOverload<>(&QWidget::update));
    // setCurrentRow moves the current index without changing the selection, so no selectionChanged
    // repaints the focus frame: the row it leaves and the row it enters are repainted here.
    connect(m_selection, &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                if (previous.isValid())
                    updateRow(previous.row());
                if (current.isValid())
                    updateRow(current.row());
            });
    if (model) {
        QWidget *area = viewport();
        // The header connected itself to the model in its setModel above. Slots run in the order
        // they were connected, so its sections already match when updateGeometries reads them
        // after a column change.
        m_modelConnections
            << connect(model, &QAbstractItemModel::rowsInserted, this,
                       &RecordView::onRowsInsertedOrRemoved)
            << connect(model, &QAbstractItemModel::rowsRemoved, this,
                       &RecordView::onRowsInsertedOrRemoved)
            << connect(model, &QAbstractItemModel::dataChanged, this, &RecordView::onDataChanged)
            << connect(model, &QAbstractItemModel::modelReset, this, &RecordView::onModelReset)
            << connect(model, &QAbstractItemModel::layoutChanged, this, &RecordView::onModelReset)
            << connect(model, &QAbstractItemModel::rowsMoved, area, qOverload<>(&QWidget::update))
            << connect(model, &QAbstractItemModel::columnsInserted, this,
                       &RecordView::updateGeometries)
            << connect(model, &QAbstractItemModel::columnsRemoved, this,
                       &RecordView::updateGeometries);
    }
    updateGeometries();
    viewport()->update();
}

void RecordView::setGutterRoles(int symbolsRole, int toolTipRole)
{
    m_gutterSymbolsRole = symbolsRole;
    m_gutterToolTipRole = toolTipRole;
    if (symbolsRole < 0) {
        delete m_gutter;
        m_gutter = nullptr;
    } else if (!m_gutter) {
        m_gutter = new Gutter(this);
        m_gutter->setObjectName(QStringLiteral("gutter"));
        // A child created after its parent became visible stays hidden until it is shown
        // explicitly.
        m_gutter->show();
    }
    updateGeometries();
}

// Two W's, 8 pixels of air and the closing line: with a W of 12 pixels, 2 * 12 + 8 + 1 = 33. The 0
// without a gutter makes updateGeometries leave no margin for it.
int RecordView::gutterWidth() const
{
    if (!m_gutter)
        return 0;
    // The symbols are letters and signs, none wider than a W.
    return 2 * fontMetrics().horizontalAdvance(QLatin1Char('W')) + 8 + gridSize;
}

void RecordView::setColumnWidth(int column, int width)
{
    m_header->resizeSection(column, width);
}

int RecordView::columnWidth(int column) const
{
    return m_header->sectionSize(column);
}

int RecordView::rowCount() const
{
    return m_model ? m_model->rowCount() : 0;
}

int RecordView::columnCount() const
{
    return m_model ? m_model->columnCount() : 0;
}

// Whole rows only: a viewport 250 high with rows of 30 gives 8. At least 1, so that a viewport
// lower than one row still pages and scrolls by a row.
int RecordView::rowsInSight() const
{
    return qMax(1, viewport()->height() / m_rowHeight);
}

int RecordView::topRow() const
{
    return verticalScrollBar()->value();
}

// Inverse of rowY, and like it not limited to existing rows. With rows of 20, top row 10 and a
// shift of 10, y = 5 lies 5 pixels above the top row: (-5 + 1) / 20 - 1 = -1, so row 9. Plain
// division would round towards zero and answer 10.
qint64 RecordView::rowAtY(int y) const
{
    const qint64 fromTop = qint64(y) - m_bottomShift;
    // Rounded down, also above the top row.
    const qint64 rows = fromTop >= 0 ? fromTop / m_rowHeight : (fromTop + 1) / m_rowHeight - 1;
    return topRow() + rows;
}

// Computed in 64 bits: with rows of 20 pixels, a distance of about 107.4 million rows already
// passes the range of int.
qint64 RecordView::rowY(qint64 row) const
{
    return (row - topRow()) * m_rowHeight + m_bottomShift;
}

int RecordView::rowAt(int y) const
{
    const qint64 row = rowAtY(y);
    return row >= 0 && row < rowCount() ? int(row) : -1;
}

// Far rows are held at the ends of the int range instead of wrapping round to a position that
// could look visible.
int RecordView::rowViewportPosition(int row) const
{
    return int(qBound<qint64>(INT_MIN, rowY(row), INT_MAX));
}

QModelIndex RecordView::indexAt(const QPoint &point) const
{
    const int row = rowAt(point.y());
    const int column = m_header->logicalIndexAt(point.x());
    if (!m_model || row < 0 || column < 0)
        return QModelIndex();
    return m_model->index(row, column);
}

// The cell without its grid pixels, in viewport coordinates and possibly outside the viewport.
// Null for hidden columns, child items and indexes of another model.
QRect RecordView::visualRect(const QModelIndex &index) const
{
    if (!m_model || index.model() != m_model || index.parent().isValid() ||
        m_header->isSectionHidden(index.column()))
        return QRect();
    return QRect(m_header->sectionViewportPosition(index.column()),
                 rowViewportPosition(index.row()), columnWidth(index.column()) - gridSize,
                 m_rowHeight - gridSize);
}

QModelIndex RecordView::currentIndex() const
{
    return m_selection->currentIndex();
}

// Selects through one range, whatever the number of rows, and leaves the current index and the
// anchor where they are.
void RecordView::selectAll()
{
    const int rows = rowCount();
    if (rows > 0)
        selectRows(0, rows - 1, QItemSelectionModel::ClearAndSelect);
}

void RecordView::clearSelection()
{
    m_selection->clearSelection();
}

// Scrolls as little as brings the row whole into sight. With top row 10 and 8 rows fitting, row 12
// moves nothing, row 4 becomes the top row, and row 20 sets the top to 20 - 8 + 1 = 13, so that it
// is the bottom one.
void RecordView::scrollToRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    const int top = topRow();
    const int fit = rowsInSight();
    if (row < top)
        verticalScrollBar()->setValue(row);
    else if (row >= top + fit)
        verticalScrollBar()->setValue(row - fit + 1);
}

void RecordView::scrollToBottom()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

namespace {

// The selected rows as sorted, disjoint spans: the selection model keeps ranges in the order
// they were made, and a range may touch another.
std::vector<std::pair<int, int>> selectedSpans(const QItemSelection &selection)
{
    std::vector<std::pair<int, int>> spans;
    for (const QItemSelectionRange &range : selection) {
        // Columns are not looked at: a range over a part of the columns counts its rows in full.
        if (range.isValid() && !range.parent().isValid())
            spans.emplace_back(range.top(), range.bottom());
    }
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<int, int>> merged;
    for (const std::pair<int, int> &span : spans) {
        // The + 1 joins spans that merely touch: 5..7, 1..3 and 4..4 sort and merge into 1..7.
        // qMax keeps the longer end when a span lies inside the one before it, as 2..3 in 1..9.
        if (!merged.empty() && span.first <= merged.back().second + 1)
            merged.back().second = qMax(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    return merged;
}

} // namespace

int RecordView::selectedRowCount() const
{
    qint64 rows = 0;
    for (const std::pair<int, int> &span : selectedSpans(m_selection->selection()))
        rows += span.second - span.first + 1;
    return int(qMin<qint64>(rows, INT_MAX));
}

// Tab-separated lines in row order, each ended by a newline, the last one too. Columns come in the
// order the user dragged them into, without the hidden ones.
QString RecordView::selectedRowsText(int limit) const
{
    QString text;
    if (!m_model || limit <= 0)
        return text;
    QList<int> columns;
    for (int visual = 0; visual < m_header->count(); ++visual) {
        const int column = m_header->logicalIndex(visual);
        if (!m_header->isSectionHidden(column))
            columns << column;
    }
    // The texts as the cells show them (a number in the view's locale).
    const QLocale locale = viewOptions().locale;
    int left = limit;
    for (const std::pair<int, int> &span : selectedSpans(m_selection->selection())) {
        // The limit runs across the spans: with 5 allowed, the spans 2..4 and 8..12 give rows 2,
        // 3, 4, 8 and 9.
        for (int row = span.first; row <= span.second && left > 0; ++row, --left) {
            for (int i = 0; i < columns.size(); ++i) {
                if (i > 0)
                    text += QLatin1Char('\t');
                const QVariant value = m_model->index(row, columns.at(i)).data(Qt::DisplayRole);
                // A missing value leaves its field empty but keeps its tab, so the later fields
                // stay in their columns.
                if (value.isValid())
                    text += m_delegate->displayText(value, locale);
            }
            text += QLatin1Char('\n');
        }
    }
    return text;
}

// An empty selection leaves the clipboard as it is. Above the limit the first m_copyLimit rows are
// copied, and the signal reports both the limit and the number selected.
void RecordView::copySelection()
{
    const int selected = selectedRowCount();
    if (selected == 0)
        return;
    QGuiApplication::clipboard()->setText(selectedRowsText(m_copyLimit));
    if (selected > m_copyLimit)
        emit copyLimited(m_copyLimit, selected);
}

void RecordView::updateRowHeight()
{
    // What QHeaderView gives a vertical section by default, so rows are as high as a
    // QTableView's.
    const int margin = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    const int fromFont =
        qMax(QApplication::globalStrut().height(), fontMetrics().height() + margin);
    const int fromStyle =
        style()->pixelMetric(QStyle::PM_HeaderDefaultSectionSizeVertical, nullptr, this);
    // At least 1, because rowsInSight, rowAtY and timerEvent divide by it.
    m_rowHeight = qMax(1, qMax(fromFont, fromStyle));
}

void RecordView::updateGeometries()
{
    // Setting the margins lays the viewport out again, which comes back here.
    if (m_updatingGeometries)
        return;
    m_updatingGeometries = true;
    const int headerHeight =
        m_header->isHidden() ? 0 : qMax(m_header->minimumHeight(), m_header->sizeHint().height());
    const int gutter = gutterWidth();
    setViewportMargins(gutter, headerHeight, 0, 0);
    // Read after the margins are set, since they move the viewport. The header then fills the
    // margin above it and the gutter the one to its left, both lined up with its edges.
    const QRect area = viewport()->geometry();
    m_header->setGeometry(area.left(), area.top() - headerHeight, area.width(), headerHeight);
    if (m_gutter)
        m_gutter->setGeometry(area.left() - gutter, area.top(), gutter, area.height());
    updateScrollBars();
    m_updatingGeometries = false;
}

// Pixels by which all rows are pushed down at the end of the range. A viewport of 250 with rows of
// 30 fits 8, so the shift is 250 - 240 = 10 and the last row ends at 250. When everything fits,
// the rows start at the top and the shift is 0.
int RecordView::bottomShift() const
{
    // At the end the last row sits on the bottom edge, as in QTableView, and the row above the
    // top one shows in part.
    const QScrollBar *bar = verticalScrollBar();
    if (bar->maximum() <= 0 || bar->value() < bar->maximum())
        return 0;
    return viewport()->height() - rowsInSight() * m_rowHeight;
}

// m_bottomShift is the shift that the pixels on screen were painted with, and rowY and rowAtY
// count from it. scrollContentsBy needs this old value to know how far to move them, so it changes
// only here and there.
void RecordView::updateBottomShift()
{
    const int shift = bottomShift();
    if (shift != m_bottomShift) {
        m_bottomShift = shift;
        viewport()->update();
    }
}

void RecordView::updateScrollBars()
{
    // The vertical bar counts rows: its value is the top row, at its maximum the last row is
    // the bottom one in sight, whole.
    const int fit = rowsInSight();
    QScrollBar *rows = verticalScrollBar();
    rows->setSingleStep(1);
    rows->setPageStep(fit);
    // With 100 rows and 8 fitting the range is 0..92, and 92 shows rows 92..99. If the range
    // shrinks below the value, the bar lowers it and scrollContentsBy runs within this call.
    rows->setRange(0, qMax(0, rowCount() - fit));
    // The range can change while the value stays: rows appended at the end make 92 no longer the
    // maximum, so the shift drops to 0 without any scrollContentsBy.
    updateBottomShift();

    const int width = viewport()->width();
    // This bar counts pixels, unlike the vertical one; its value is the header's offset.
    QScrollBar *columns = horizontalScrollBar();
    columns->setSingleStep(qMax(2, width / 10));
    columns->setPageStep(width);
    columns->setRange(0, qMax(0, m_header->length() - width));
}

// Repaints whole rows, cut to the viewport first, so `last` may be INT_MAX and the casts to int
// still fit. It is not cut to the row count: the area that removed rows leave empty needs its
// repaint as well.
void RecordView::updateRows(int first, int last)
{
    // The rows in sight, whole or in part.
    const qint64 from = qMax<qint64>(first, rowAtY(0));
    const qint64 to = qMin<qint64>(last, rowAtY(viewport()->height() - 1));
    if (from > to)
        return;
    viewport()->update(0, int(rowY(from)), viewport()->width(), int((to - from + 1) * m_rowHeight));
}

QStyleOptionViewItem RecordView::viewOptions() const
{
    // As QTableView sets up its cells.
    QStyleOptionViewItem option;
    option.initFrom(this);
    // initFrom copies the state of the whole widget; left in, hover and focus would show on every
    // cell. drawCell gives the focus back to the current one.
    option.state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus);
    option.font = font();
    const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    option.decorationSize = QSize(icon, icon);
    option.decorationPosition = QStyleOptionViewItem::Left;
    option.decorationAlignment = Qt::AlignCenter;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.textElideMode = Qt::ElideRight;
    option.rect = QRect();
    option.showDecorationSelected = true;
    option.features = QStyleOptionViewItem::WrapText;
    option.locale = locale();
    // 12345 is shown without a thousands separator, and copied that way too, since
    // selectedRowsText takes its locale from here.
    option.locale.setNumberOptions(QLocale::OmitGroupSeparator);
    option.widget = this;
    return option;
}

void RecordView::drawCell(QPainter &painter, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    if (m_selection->isSelected(index))
        cell.state |= QStyle::State_Selected;
    // An item that its model disables is drawn in disabled colours inside an enabled view. In a
    // disabled view the state and palette from initFrom stay as they are.
    if (option.state & QStyle::State_Enabled) {
        QPalette::ColorGroup group = QPalette::Normal;
        if (!(m_model->flags(index) & Qt::ItemIsEnabled)) {
            cell.state &= ~QStyle::State_Enabled;
            group = QPalette::Disabled;
        }
        cell.palette.setCurrentColorGroup(group);
    }
    if ((hasFocus() || viewport()->hasFocus()) && index == currentIndex())
        cell.state |= QStyle::State_HasFocus;
    // The row panel goes first, because the delegate paints the cell's content over it.
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, &painter, this);
    m_delegate->paint(&painter, cell, index);
}

void RecordView::paintEvent(QPaintEvent *event)
{
    // The gutter follows whatever moved or changed in the rows.
    if (m_gutter)
        m_gutter->update(0, event->rect().top(), m_gutter->width(), event->rect().height());
    QPainter painter(viewport());
    const int rows = rowCount();
    if (rows == 0 || m_header->count() == 0)
        return;
    QStyleOptionViewItem option = viewOptions();
    const QColor gridColor =
        QColor::fromRgba(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    const QPen gridPen(gridColor, 0, Qt::SolidLine);

    // Only the cells in the dirty area, each once; the painter clips to the region.
    QRect dirty = event->region().boundingRect();
    // The area is cut to the cells: a header of length 500 scrolled by 120 ends at pixel 379. The
    // next two lines do the same for the rows, so firstRow and lastRow below are existing rows
    // without another check.
    dirty.setRight(qMin(dirty.right(), m_header->length() - m_header->offset() - 1));
    dirty.setBottom(int(qMin<qint64>(dirty.bottom(), rowY(rows) - 1)));
    dirty.setTop(int(qMax<qint64>(dirty.top(), rowY(0))));
    if (!dirty.isValid())
        return;
    int left = m_header->visualIndexAt(dirty.left());
    int right = m_header->visualIndexAt(dirty.right());
    // The header answers -1 where it finds no section; the loop then starts from the first column,
    // or below runs to the last.
    if (left < 0)
        left = 0;
    if (right < 0)
        right = m_header->count() - 1;
    const int firstRow = int(rowAtY(dirty.top()));
    const int lastRow = int(rowAtY(dirty.bottom()));

    for (int row = firstRow; row <= lastRow; ++row) {
        const int y = int(rowY(row));
        for (int visual = left; visual <= right; ++visual) {
            const int column = m_header->logicalIndex(visual);
            if (m_header->isSectionHidden(column))
                continue;
            const QModelIndex index = m_model->index(row, column);
            if (!index.isValid())
                continue;
            option.rect = QRect(m_header->sectionViewportPosition(column), y,
                                m_header->sectionSize(column) - gridSize, m_rowHeight - gridSize);
            drawCell(painter, option, index);
        }
    }

    // Drawn after the cells, on the pixels their rectangles leave free: a row of 30 at y = 60 has
    // its cells on 60..88 and its line on 89.
    painter.setPen(gridPen);
    for (int row = firstRow; row <= lastRow; ++row) {
        const int y = int(rowY(row)) + m_rowHeight - gridSize;
        painter.drawLine(dirty.left(), y, dirty.right(), y);
    }
    for (int visual = left; visual <= right; ++visual) {
        const int column = m_header->logicalIndex(visual);
        if (m_header->isSectionHidden(column))
            continue;
        const int x =
            m_header->sectionViewportPosition(column) + m_header->sectionSize(column) - gridSize;
        painter.drawLine(x, dirty.top(), x, dirty.bottom());
    }
}

void RecordView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateGeometries();
}

void RecordView::scrollContentsBy(int dx, int dy)
{
    if (dx != 0)
        m_header->setOffset(horizontalScrollBar()->value());
    // The rows in sight that stay are moved, only the ones scrolled in are painted.
    const int shift = bottomShift();
    // dy counts rows, as the bar does, and is negative when scrolling down. With rows of 30, going
    // from 90 to the maximum 92 with a shift of 10 there moves the pixels by -2 * 30 + 10 - 0 =
    // -50.
    const qint64 down = qint64(dy) * m_rowHeight + shift - m_bottomShift;
    // Stored before the viewport is scrolled, so that the strip painted next uses the new row
    // positions.
    m_bottomShift = shift;
    // Moved by a full viewport or more, none of the old pixels remain in sight, and everything is
    // painted anew.
    if (qAbs(down) >= viewport()->height() || qAbs(dx) >= viewport()->width())
        viewport()->update();
    else
        viewport()->scroll(dx, int(down));
    // Repainted whole, because its pixels are not moved along; the viewport's paintEvent would
    // refresh it only beside the strip scrolled in.
    if (m_gutter && down != 0)
        m_gutter->update();
}

bool RecordView::event(QEvent *event)
{
    // Accepting the override makes Qt deliver the keys to keyPressEvent, even where a window
    // shortcut uses the same ones.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::SelectAll) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void RecordView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateRowHeight();
        updateGeometries();
        viewport()->update();
    }
}

void RecordView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Tabbing in gives the keys a row to start from: the top one in sight.
    if (!currentIndex().isValid() && event->reason() != Qt::MouseFocusReason && rowCount() > 0)
        setCurrentRow(topRow(), 0);
    // drawCell shows the focus frame only while the view has the focus, so its row is repainted on
    // the way in, and likewise on the way out.
    if (currentIndex().isValid())
        updateRow(currentIndex().row());
}

void RecordView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    if (currentIndex().isValid())
        updateRow(currentIndex().row());
}

// Leaves the selection alone; callers change it with selectRows. Needs a model. Column -1, from a
// click right of the last column, becomes 0 so that the index stays valid.
void RecordView::setCurrentRow(int row, int column)
{
    m_selection->setCurrentIndex(m_model->index(row, qMax(0, column)),
                                 QItemSelectionModel::NoUpdate);
}

// Selects whole rows between the two, in either order. With the Current flag the range still being
// made is replaced and not added to: from anchor 5, Shift to 9 and back to 7 leaves 5..7. Neither
// the current index nor the anchor moves.
void RecordView::selectRows(int anchor, int row, QItemSelectionModel::SelectionFlags command)
{
    const int lastColumn = columnCount() - 1;
    if (!m_model || row < 0 || anchor < 0 || lastColumn < 0)
        return;
    const QItemSelection rows(m_model->index(qMin(anchor, row), 0),
                              m_model->index(qMax(anchor, row), lastColumn));
    m_selection->select(rows, command | QItemSelectionModel::Rows);
}

void RecordView::moveCurrent(int row, Qt::KeyboardModifiers modifiers)
{
    // As QAbstractItemView moves with keys: Ctrl moves without selecting, Shift extends the
    // selection from the anchor, a plain key selects the new row alone.
    const QModelIndex current = currentIndex();
    const int column = current.isValid() ? current.column() : 0;
    if (modifiers & Qt::ControlModifier) {
        setCurrentRow(row, column);
        m_anchor = m_model->index(row, 0);
    } else if (modifiers & Qt::ShiftModifier) {
        // Without an anchor the range starts at the row that was current before the move: from row
        // 4, Shift+Down selects 4 and 5.
        if (!m_anchor.isValid())
            m_anchor = m_model->index(current.isValid() ? current.row() : row, 0);
        setCurrentRow(row, column);
        selectRows(m_anchor.row(), row, QItemSelectionModel::SelectCurrent);
    } else {
        setCurrentRow(row, column);
        m_anchor = m_model->index(row, 0);
        selectRows(row, row, QItemSelectionModel::ClearAndSelect);
    }
    scrollToRow(row);
}

void RecordView::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        copySelection();
        event->accept();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        event->accept();
        return;
    }
    const int rows = rowCount();
    const QModelIndex current = currentIndex();
    // With no current row, Up and Down land on the top row in sight itself instead of beside it.
    const int from = current.isValid() ? current.row() : topRow();
    qint64 target = 0;
    switch (event->key()) {
    case Qt::Key_Up:
        target = current.isValid() ? from - 1 : from;
        break;
    case Qt::Key_Down:
        target = current.isValid() ? from + 1 : from;
        break;
    case Qt::Key_PageUp:
        target = qint64(from) - rowsInSight();
        break;
    case Qt::Key_PageDown:
        target = qint64(from) + rowsInSight();
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = qint64(rows) - 1;
        break;
    case Qt::Key_Space:
    case Qt::Key_Select:
        if (current.isValid()) {
            // Ctrl+Space flips the current row; Space alone adds it. Both keep the other selected
            // rows.
            const bool toggle = event->modifiers() & Qt::ControlModifier;
            selectRows(current.row(), current.row(),
                       toggle ? QItemSelectionModel::Toggle : QItemSelectionModel::Select);
        }
        event->accept();
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    if (rows == 0)
        return;
    // Page Down from row 95 of 100 with 8 in sight asks for 103 and gets 99; Up on row 0 asks for
    // -1 and stays there.
    const int row = int(qBound<qint64>(0, target, rows - 1));
    if (current.isValid() && row == current.row()) {
        // Home on the first row still brings it back into sight.
        scrollToRow(row);
        return;
    }
    moveCurrent(row, event->modifiers());
}

void RecordView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool extend = modifiers & Qt::ShiftModifier;
    const bool toggle = modifiers & Qt::ControlModifier;
    const bool right = event->button() == Qt::RightButton;
    const int row = rowAt(event->pos().y());
    if (row < 0) {
        // A plain click beside the rows lets go of the selection.
        if (!right && !extend && !toggle)
            clearSelection();
        return;
    }
    // Read before the selection changes below: it decides whether a right click keeps the
    // selection and whether a Ctrl click selects or deselects.
    const bool selected = m_selection->isRowSelected(row, QModelIndex());
    const QModelIndex current = currentIndex();
    if (!m_anchor.isValid())
        m_anchor = m_model->index(current.isValid() ? current.row() : row, 0);
    setCurrentRow(row, m_header->logicalIndexAt(event->pos().x()));
    if (right) {
        // The menu of a selection keeps it; a row outside it is taken alone.
        if (!selected && !extend && !toggle) {
            m_anchor = m_model->index(row, 0);
            selectRows(row, row, QItemSelectionModel::ClearAndSelect);
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // The keys held at the press say what the drag does, whatever is held later.
    m_dragging = true;
    m_dragModifiers = modifiers;
    // The anchor stays put, so repeated Shift clicks measure from the same row: anchor 3, then 8,
    // then 5 leaves 3..5.
    if (extend) {
        selectRows(m_anchor.row(), row, QItemSelectionModel::SelectCurrent);
        return;
    }
    m_anchor = m_model->index(row, 0);
    if (toggle) {
        // A drag from here goes on as this click began: selecting or deselecting.
        m_ctrlDragCommand = selected ? QItemSelectionModel::Deselect : QItemSelectionModel::Select;
        selectRows(row, row, m_ctrlDragCommand);
    } else {
        selectRows(row, row, QItemSelectionModel::ClearAndSelect);
    }
}

void RecordView::dragTo(int y, Qt::KeyboardModifiers modifiers)
{
    const int rows = rowCount();
    if (rows == 0 || !m_anchor.isValid())
        return;
    // Beyond the viewport the row at its edge, below the last row the last one.
    int row = rowAt(qBound(0, y, viewport()->height() - 1));
    if (row < 0)
        row = rows - 1;
    // A plain drag replaces the whole selection; the Ctrl and Shift cases below replace only the
    // range of this drag and keep what was selected earlier.
    QItemSelectionModel::SelectionFlags command =
        QItemSelectionModel::Clear | QItemSelectionModel::SelectCurrent;
    if (modifiers & Qt::ControlModifier)
        command = m_ctrlDragCommand | QItemSelectionModel::Current;
    else if (modifiers & Qt::ShiftModifier)
        command = QItemSelectionModel::SelectCurrent;
    const QModelIndex current = currentIndex();
    setCurrentRow(row, current.isValid() ? current.column() : 0);
    // The range is built again from the anchor on every move, so a fast pointer that skips rows
    // leaves no gaps, and dragging back shrinks it.
    selectRows(m_anchor.row(), row, command);
}

void RecordView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    // Kept for timerEvent: a pointer resting outside the viewport sends no more moves, yet the
    // rows must go on scrolling.
    m_dragY = event->pos().y();
    dragTo(m_dragY, m_dragModifiers);
    if (m_dragY < 0 || m_dragY >= viewport()->height()) {
        // Starting a running timer again would put off its next tick with every move of the mouse.
        if (!m_autoScroll.isActive())
            m_autoScroll.start(autoScrollMs, this);
    } else {
        m_autoScroll.stop();
    }
}

void RecordView::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event)
    m_dragging = false;
    m_autoScroll.stop();
    // A row clicked at the bottom edge comes whole into sight.
    if (currentIndex().isValid())
        scrollToRow(currentIndex().row());
}

void RecordView::timerEvent(QTimerEvent *event)
{
    // The base class may run timers of its own; their events are passed on.
    if (event->timerId() != m_autoScroll.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    // The further out the pointer, the faster the rows go by.
    QScrollBar *bar = verticalScrollBar();
    // With rows of 30, a pointer 75 pixels below the edge scrolls 1 + 75 / 30 = 3 rows a tick,
    // about 60 a second; above the edge it works the same way upwards. The bar stops at its ends.
    const int height = viewport()->height();
    if (m_dragY < 0)
        bar->setValue(bar->value() - 1 - (-m_dragY) / m_rowHeight);
    else if (m_dragY >= height)
        bar->setValue(bar->value() + 1 + (m_dragY - height) / m_rowHeight);
    // After scrolling, so that the selection reaches the row that has just come to the edge.
    dragTo(m_dragY, m_dragModifiers);
}

void RecordView::onRowsInsertedOrRemoved(const QModelIndex &parent, int first)
{
    if (parent.isValid())
        return;
    // The range first: a window that follows the bottom scrolls in its rangeChanged. Every
    // row from the first one on has moved.
    updateScrollBars();
    updateRows(first, INT_MAX);
}

// The columns are ignored and whole rows repainted. The gutter, which reads its symbols from
// column 0, is refreshed by the viewport's paintEvent.
void RecordView::onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    if (!topLeft.parent().isValid())
        updateRows(topLeft.row(), bottomRight.row());
}

// Also serves layoutChanged, after which any row may stand elsewhere. The anchor needs no reset
// here: as a persistent index it turns invalid when the model is reset.
void RecordView::onModelReset()
{
    updateScrollBars();
    viewport()->update();
}
