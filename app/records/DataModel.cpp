// SPDX-License-Identifier: MIT
#include "DataModel.h"

#include "DmmData.h"
#include "RecordFormat.h"

#include <QMutexLocker>

DataModel::DataModel(const QList<TableColumn> &columns, QObject *parent)
    : QAbstractTableModel(parent), columns(columns)
{}

DataModel::~DataModel()
{
    QMutexLocker locker(&mutex);
    deleteRecords();
}

int DataModel::rowCount(const QModelIndex &) const
{
    return records.size();
}

int DataModel::columnCount(const QModelIndex &) const
{
    return columns.size();
}

QVariant DataModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= records.size() || index.column() >= columns.size())
        return QVariant();

    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignHCenter | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return QVariant();

    return recordCell(*records.at(index.row()), index.row(), index.column());
}

QVariant DataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < columns.size())
        return columns.at(section).title;
    return QVariant();
}

Qt::ItemFlags DataModel::flags(const QModelIndex &index) const
{
    return QAbstractTableModel::flags(index);
}

void DataModel::addCsvFields(int row, int columnCount, CsvLine &line) const
{
    // The export walks the rows in order. A long table is far larger than the caches, so the
    // records a few rows ahead, and then their value texts, are fetched while this one is
    // written.
    constexpr int recordAhead = 8;
    constexpr int textAhead = 4;
    if (row + recordAhead < records.size()) {
        const char *next = reinterpret_cast<const char *>(records.at(row + recordAhead));
        __builtin_prefetch(next);
        __builtin_prefetch(next + 64);
    }
    if (row + textAhead < records.size()) {
        QString &text = const_cast<QString &>(records.at(row + textAhead)->valueText());
        __builtin_prefetch(text.data_ptr());
    }
    addRecordCsvFields(*records.at(row), row, columnCount, line);
}

void DataModel::appendRecord(DmmData *record)
{
    // A null row would crash every later data() call.
    if (!record)
        return;
    QMutexLocker locker(&mutex);
    const int row = records.size();
    beginInsertRows(QModelIndex(), row, row);
    records.append(record);
    endInsertRows();
}

void DataModel::appendRecords(const QList<DmmData *> &newRecords)
{
    QList<DmmData *> kept = newRecords;
    kept.removeAll(nullptr);
    if (kept.isEmpty())
        return;
    QMutexLocker locker(&mutex);
    const int first = records.size();
    beginInsertRows(QModelIndex(), first, first + kept.size() - 1);
    records.append(kept);
    endInsertRows();
}

void DataModel::timeTextsChanged()
{
    if (records.isEmpty())
        return;
    emit dataChanged(index(0, 1), index(records.size() - 1, 1), {Qt::DisplayRole});
}

void DataModel::clearRecords()
{
    if (records.isEmpty())
        return;
    QMutexLocker locker(&mutex);
    beginRemoveRows(QModelIndex(), 0, records.size() - 1);
    deleteRecords();
    endRemoveRows();
}

QList<DmmData *> DataModel::takeRecords()
{
    if (records.isEmpty())
        return {};
    QMutexLocker locker(&mutex);
    beginRemoveRows(QModelIndex(), 0, records.size() - 1);
    QList<DmmData *> taken;
    taken.swap(records);
    endRemoveRows();
    return taken;
}

void DataModel::deleteRecords()
{
    qDeleteAll(records);
    records.clear();
}
