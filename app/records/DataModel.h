// SPDX-License-Identifier: MIT
#pragma once

#include "CsvExport.h"
#include "TableColumn.h"

#include <QAbstractTableModel>
#include <QList>
#include <QMutex>

class DmmData;

// The recorded measurements, one row each. The model owns every measurement it holds. The CSV
// export takes its rows' texts directly.
class DataModel : public QAbstractTableModel, public CsvRowSource
{
    Q_OBJECT
public:
    DataModel(const QList<TableColumn> &columns, QObject *parent = nullptr);
    ~DataModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void addCsvFields(int row, int columnCount, CsvLine &line) const override;

    // The measurement of a row, null outside the table; it stays the model's.
    const DmmData *record(int row) const
    {
        return row >= 0 && row < records.size() ? records.at(row) : nullptr;
    }
    // Takes ownership of the measurement.
    void appendRecord(DmmData *record);
    // Takes ownership of them all, added as one insertion (an import brings many at once).
    void appendRecords(const QList<DmmData *> &newRecords);
    void clearRecords();
    // Empties the table and hands its measurements to the caller.
    QList<DmmData *> takeRecords();
    // The time column's texts changed their format (see setRecordTimeMilliseconds).
    void timeTextsChanged();

private:
    void deleteRecords();

    QList<DmmData *> records;
    QList<TableColumn> columns;
    QMutex mutex;
};
