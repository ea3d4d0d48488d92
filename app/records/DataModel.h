// SPDX-License-Identifier: MIT
#pragma once

#include "CsvExport.h"
#include "RecordStore.h"
#include "TableColumn.h"

#include <QAbstractTableModel>
#include <QList>

class DmmData;

// The recorded measurements, one row each, kept compact in a RecordStore: a row's texts are
// made when a cell is shown or the row exported. The CSV export takes its rows' texts
// directly.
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
    // The analysis columns while the switch is on (see recordAnalysisColumns).
    QStringList extraCsvTitles() const override;
    void addExtraCsvFields(int row, CsvLine &line) const override;

    // The rows; row(i) for 0 <= i < rowCount().
    const RecordStore &records() const { return m_records; }
    // Copies what the row needs; the reading stays the caller's.
    void appendRecord(const DmmData &reading);
    // Adds marks to a row (the excursion a recorded reading begins or goes on with).
    void addMarks(int row, ReadingMarks marks);
    // Adds them all as one insertion (an import brings many at once).
    void appendRecords(RecordStore rows);
    void clearRecords();
    // Empties the table and hands its rows to the caller, without copying them.
    RecordStore takeRecords();
    // The time column's texts changed their format (see setRecordTimeMilliseconds).
    void timeTextsChanged();

    // Roles of data() in every column: the row's marks as the gutter's symbols
    // (ReadingMarks::symbols) and as their names (ReadingMarks::text).
    static constexpr int MarkSymbolsRole = Qt::UserRole + 1;
    static constexpr int MarkNamesRole = Qt::UserRole + 2;

private:
    RecordStore m_records;
    QList<TableColumn> m_columns;
};
