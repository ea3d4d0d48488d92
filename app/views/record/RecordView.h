// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>

class QAbstractItemModel;
class QHeaderView;
class QStyledItemDelegate;
class QStyleOptionViewItem;

// A table of whole-row selection for models of millions of rows. Every row has the same
// height, so a row's place is arithmetic and the view keeps nothing per row: it paints the
// rows in sight, the selection is a list of row ranges and the vertical scroll bar counts
// rows (its value is the top row). The column titles and widths are a horizontal QHeaderView.
// It paints its cells as QTableView does (style, delegate, grid), so both look the same.
// A narrow gutter left of the first column can show a few symbols for each row, which the
// model gives in a role of its own: it is no column, so the model and its printing keep theirs.
class RecordView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit RecordView(QWidget *parent = nullptr);
    ~RecordView() override;

    // The view does not own the model.
    void setModel(QAbstractItemModel *model);
    QAbstractItemModel *model() const { return m_model; }
    QItemSelectionModel *selectionModel() const { return m_selection; }
    QHeaderView *horizontalHeader() const { return m_header; }

    // Shows the gutter with each row's `symbolsRole` text (of its first column) and its tool tip
    // from `toolTipRole`; -1 hides it (the default).
    void setGutterRoles(int symbolsRole, int toolTipRole);
    // Its width, 0 while it is hidden: room for two symbols.
    int gutterWidth() const;

    void setColumnWidth(int column, int width);
    int columnWidth(int column) const;
    int rowHeight() const { return m_rowHeight; }

    // The first row in sight, at the top of the viewport.
    int topRow() const;
    // The row under viewport position y, -1 above the first or below the last row.
    int rowAt(int y) const;
    // The y of the row's top edge in the viewport (negative above, beyond the height below).
    int rowViewportPosition(int row) const;
    QModelIndex indexAt(const QPoint &point) const;
    // The cell's rectangle in the viewport, without its grid line; empty for no cell.
    QRect visualRect(const QModelIndex &index) const;

    QModelIndex currentIndex() const;
    void selectAll();
    void clearSelection();
    // Scrolls as little as needed to show the whole row.
    void scrollToRow(int row);
    void scrollToBottom();

    // The display texts of the selected rows, tab-separated, each line closed by a line feed,
    // in row order; at most limit rows, the first ones.
    QString selectedRowsText(int limit) const;
    int selectedRowCount() const;
    // Copy puts at most this many rows on the clipboard (the default keeps it well under a
    // second); copyLimited says when a selection was longer.
    void setCopyLimit(int rows) { m_copyLimit = qMax(0, rows); }
    int copyLimit() const { return m_copyLimit; }
    void copySelection();

signals:
    void copyLimited(int copiedRows, int selectedRows);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    class Gutter;
    friend class Gutter;

    int rowCount() const;
    int columnCount() const;
    // Rows that fit whole in the viewport, at least one.
    int rowsInSight() const;
    // The row at viewport position y and the y of a row, also beyond the model's rows.
    qint64 rowAtY(int y) const;
    qint64 rowY(qint64 row) const;
    int bottomShift() const;
    void updateBottomShift();
    void updateRowHeight();
    void updateGeometries();
    void updateScrollBars();
    // Repaints the rows first..last where they are in sight.
    void updateRows(int first, int last);
    void updateRow(int row) { updateRows(row, row); }

    QStyleOptionViewItem viewOptions() const;
    void drawCell(QPainter &painter, const QStyleOptionViewItem &option,
                  const QModelIndex &index) const;

    void setCurrentRow(int row, int column);
    // Rows anchor..row with a selection model command, as QAbstractItemView gives them.
    void selectRows(int anchor, int row, QItemSelectionModel::SelectionFlags command);
    // Moves the current row to row for a navigation key.
    void moveCurrent(int row, Qt::KeyboardModifiers modifiers);
    void dragTo(int y, Qt::KeyboardModifiers modifiers);

    void onRowsInsertedOrRemoved(const QModelIndex &parent, int first);
    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void onModelReset();

    QPointer<QAbstractItemModel> m_model;
    QItemSelectionModel *m_selection = nullptr;
    QHeaderView *m_header = nullptr;
    QStyledItemDelegate *m_delegate = nullptr;
    Gutter *m_gutter = nullptr;
    int m_gutterSymbolsRole = -1;
    int m_gutterToolTipRole = -1;
    QList<QMetaObject::Connection> m_modelConnections;
    int m_rowHeight = 1;
    // How far the rows sit below the top edge: at the end of the scroll bar the last row is
    // on the bottom edge.
    int m_bottomShift = 0;
    // Where a Shift selection starts: the row last clicked or moved to without Shift.
    QPersistentModelIndex m_anchor;
    bool m_updatingGeometries = false;
    bool m_dragging = false;
    // What a Ctrl drag does: what its click did to the row it began on.
    QItemSelectionModel::SelectionFlags m_ctrlDragCommand = QItemSelectionModel::Select;
    Qt::KeyboardModifiers m_dragModifiers;
    int m_dragY = 0;
    QBasicTimer m_autoScroll;
    int m_copyLimit = 100000;
};
