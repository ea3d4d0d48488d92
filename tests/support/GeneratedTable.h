// SPDX-License-Identifier: MIT
#pragma once

// A record table of any length whose cells are made only when asked for, for the tests and the
// benchmark of what reads a long table (the printing). It notes which rows were read.

#include "RecordFormat.h"
#include "TableColumn.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QSet>

class GeneratedTable : public QAbstractTableModel
{
public:
    explicit GeneratedTable(int rows) : m_rows(rows), m_columns(recordColumns()) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_rows;
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_columns.size();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
            section >= m_columns.size())
            return QVariant();
        return m_columns.at(section).title;
    }
    // The cells of the record table: No., time, function, range, value, unit.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole)
            return QVariant();
        const int row = index.row();
        m_rowsRead.insert(row);
        switch (index.column()) {
        case 0:
            return row + 1;
        case 1:
            return recordTimeText(QDateTime(QDate(2026, 3, 14), QTime(9, 0)).addSecs(row));
        case 2:
            return QStringLiteral("DCV");
        case 3:
            return QStringLiteral("6.000");
        case 4:
            return QString::number(1 + row % 1000 / 1000.0, 'f', 3);
        case 5:
            return QStringLiteral("V");
        default:
            return QVariant();
        }
    }

    const QSet<int> &rowsRead() const { return m_rowsRead; }

private:
    int m_rows;
    QList<TableColumn> m_columns;
    mutable QSet<int> m_rowsRead;
};
