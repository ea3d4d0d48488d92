// SPDX-License-Identifier: MIT
#pragma once

#include "TableColumn.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QVector>

#include <functional>

class QAbstractItemModel;
class QFont;
class QPainter;
class QPrinter;
class QVariant;

// Prints a table model page by page through a print preview: a title and the date on top of
// every page, the header row between two rules, the rows in a grid, and "page/pages" at the
// bottom. Column widths follow the columns' weights.
class TablePrinter : public QObject
{
    Q_OBJECT
public:
    // How the rows fall onto pages, in the page's pixels.
    struct PageLayout
    {
        int rowHeight = 0;
        int rowsPerPage = 1;
        int pageCount = 0;
        QVector<int> columnWidths;

        // Rows on page p (0-based) of a table of that many rows.
        int rowsOnPage(int page, int rows) const;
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

    // Paints every page with a painter begun on the device; newPage starts the next page.
    void paint(QPainter &painter, const QSize &page, const std::function<bool()> &newPage) const;

public slots:
    void slotPaintRequested(QPrinter *printer);

private:
    const QAbstractItemModel *m_model;
    QString m_title;
    QList<TableColumn> m_columns;
};
