// SPDX-License-Identifier: MIT
#include "DataModel.h"

#include "AnalysisColumns.h"
#include "DmmData.h"
#include "RecordFormat.h"

#include <QThreadPool>

DataModel::DataModel(const QList<TableColumn> &columns, QObject *parent)
    : QAbstractTableModel(parent), m_columns(columns)
{}

namespace {

// Handing the rows of a long recording back to the system takes it tens of ms (some 45 at
// 10 M): done off this thread, as nothing refers to them any more.
void releaseLater(RecordStore rows)
{
    if (rows.isEmpty())
        return;
    auto *gone = new RecordStore(std::move(rows));
    QThreadPool::globalInstance()->start([gone] { delete gone; });
}

} // namespace

DataModel::~DataModel()
{
    releaseLater(std::move(m_records));
}

int DataModel::rowCount(const QModelIndex &) const
{
    return m_records.size();
}

int DataModel::columnCount(const QModelIndex &) const
{
    return m_columns.size();
}

QVariant DataModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size() || index.column() >= m_columns.size())
        return QVariant();

    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignHCenter | Qt::AlignVCenter);
    if (role == MarkSymbolsRole)
        return m_records.row(index.row()).marks().symbols();
    if (role == MarkNamesRole)
        return m_records.row(index.row()).marks().text();
    if (role != Qt::DisplayRole)
        return QVariant();

    return recordCell(m_records.row(index.row()), index.row(), index.column());
}

QVariant DataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_columns.size())
        return m_columns.at(section).title;
    return QVariant();
}

Qt::ItemFlags DataModel::flags(const QModelIndex &index) const
{
    return QAbstractTableModel::flags(index);
}

void DataModel::addCsvFields(int row, int columnCount, CsvLine &line) const
{
    // The export walks the rows in order; a long table is far larger than the caches, so the
    // row a few ahead is fetched while this one is written.
    constexpr int rowAhead = 8;
    if (row + rowAhead < m_records.size())
        __builtin_prefetch(m_records.row(row + rowAhead).address());
    addRecordCsvFields(m_records.row(row), row, columnCount, line);
}

QStringList DataModel::extraCsvTitles() const
{
    return recordAnalysisColumns() ? analysisColumnTitles() : QStringList();
}

void DataModel::addExtraCsvFields(int row, CsvLine &line) const
{
    addAnalysisCsvFields(m_records.row(row), line);
}

void DataModel::addMarks(int row, ReadingMarks marks)
{
    if (row < 0 || row >= m_records.size())
        return;
    const ReadingMarks had = m_records.row(row).marks();
    if ((had | marks) == had)
        return;
    m_records.addMarks(row, marks);
    emit dataChanged(index(row, 0), index(row, m_columns.size() - 1),
                     {MarkSymbolsRole, MarkNamesRole});
}

void DataModel::appendRecord(const DmmData &reading)
{
    const int row = m_records.size();
    beginInsertRows(QModelIndex(), row, row);
    m_records.append(reading);
    endInsertRows();
}

void DataModel::appendRecords(RecordStore rows)
{
    if (rows.isEmpty())
        return;
    if (m_records.isEmpty()) {
        beginInsertRows(QModelIndex(), 0, rows.size() - 1);
        m_records.swap(rows);
        endInsertRows();
        return;
    }
    const int first = m_records.size();
    beginInsertRows(QModelIndex(), first, first + rows.size() - 1);
    for (int i = 0; i < rows.size(); ++i) {
        const RecordRow row = rows.row(i);
        m_records.append(row.msecs(), row.value(), row.valueText(), row.shared());
    }
    endInsertRows();
}

void DataModel::timeTextsChanged()
{
    if (m_records.isEmpty())
        return;
    const int time = int(RecordColumn::Time);
    emit dataChanged(index(0, time), index(m_records.size() - 1, time), {Qt::DisplayRole});
}

void DataModel::clearRecords()
{
    releaseLater(takeRecords());
}

RecordStore DataModel::takeRecords()
{
    if (m_records.isEmpty())
        return {};
    // A reset costs a view nothing per row, where a removal of every row walks them.
    beginResetModel();
    RecordStore taken;
    taken.swap(m_records);
    endResetModel();
    return taken;
}
