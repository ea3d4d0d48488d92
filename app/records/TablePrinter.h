// SPDX-License-Identifier: MIT
#pragma once

#include "TableColumn.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVector>

#include <climits>
#include <functional>

class QAbstractItemModel;
class QFont;
class QLabel;
class QPaintDevice;
class QPainter;
class QPrinter;
class QVariant;

// Prints a table model page by page through a print preview: a title and the date on top of
// every page, the header row between two rules, the rows in a grid, and "page/pages" at the
// bottom. Column widths follow the columns' weights. Only the pages of the printer's range are
// painted, and the preview of a long table shows its first pages only.
class TablePrinter : public QObject
{
    Q_OBJECT
public:
    // The preview paints every page it shows before it shows any, so it gets no more than this.
    static constexpr int previewPageLimit = 50;

    // Pages first .. first + count - 1 (0-based) of a table of pageCount pages.
    struct PageSpan
    {
        int first = 0;
        int count = 0;
        int pageCount = 0;
    };

    // How the rows fall onto pages, in the page's pixels.
    struct PageLayout
    {
        int rowHeight = 0;
        int rowsPerPage = 1;
        int pageCount = 0;
        QVector<int> columnWidths;

        // Rows on page p (0-based) of a table of that many rows.
        int rowsOnPage(int page, int rows) const;
        // The pages of a printer's range fromPage..toPage (1-based, 0 meaning all) that the table
        // has, at most limit of them.
        PageSpan pagesInRange(int fromPage, int toPage, int limit) const;
    };

    explicit TablePrinter(const QAbstractItemModel *model, QObject *parent = nullptr);

    void setTitle(const QString &title);
    void setColumns(const QList<TableColumn> &columns);

    // Shows the preview and returns when it is closed.
    void print();

    static PageLayout pageLayout(const QSize &page, int fontHeight, int rows, int columnCount,
                                 const QList<TableColumn> &columns);
    // The font the pages are painted with, made from the device's default font.
    static QFont pageFont(const QFont &deviceFont);
    // A cell's display value as printed.
    static QString cellText(const QVariant &value);

    // Paints the pages fromPage..toPage (1-based, 0 meaning all; numbered as pages of the whole
    // table), at most pageLimit of them, with a painter begun on the device; newPage starts the
    // next page. Returns the pages painted.
    PageSpan paint(QPainter &painter, const QSize &page, const std::function<bool()> &newPage,
                   int fromPage = 0, int toPage = 0, int pageLimit = INT_MAX) const;

public slots:
    void slotPaintRequested(QPrinter *printer);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The layout of the model on a page of that size, painted on the device in the page font.
    PageLayout layoutOn(QPaintDevice *device, const QSize &page) const;

    const QAbstractItemModel *m_model;
    QString m_title;
    QList<TableColumn> m_columns;
    // The preview's status line below its pages while print() shows it.
    QPointer<QLabel> m_previewNote;
    // The table's pages in the last preview.
    int m_previewedPages = 0;
};
