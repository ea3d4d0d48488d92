// SPDX-License-Identifier: MIT
// The record table's GUI-thread cost of one appended row, shown at the bottom and painted, at
// 1 K and at large sizes: QTableView as the window had it against RecordView. All tables stay
// open side by side and are sampled in turn, so the machine's drift hits every size alike; the
// ratio large / 1 K is taken within each round. The rows come from a model that makes its
// texts on demand, so the store's memory does not limit the size and the view alone is
// measured. Also the time a copy of selected rows takes at the copy limit, on the record
// table's own model.

#include "DataModel.h"
#include "DmmData.h"
#include "RecordFormat.h"
#include "RecordView.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <time.h>

namespace {

double threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The record table's six columns, their texts made from the row number.
class RowsModel : public QAbstractTableModel
{
public:
    explicit RowsModel(int rows) : m_rows(rows), m_start(QDateTime(QDate(2026, 3, 14), QTime(9, 0)))
    {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_rows;
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : 6;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        if (role != Qt::DisplayRole)
            return QVariant();
        const int row = index.row();
        switch (index.column()) {
        case 0:
            return row + 1;
        case 1:
            return m_start.addSecs(row).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        case 2:
            return QStringLiteral("DCV");
        case 3:
            return QStringLiteral("60");
        case 4:
            return QString::number(20.0 + (row % 1000) / 100.0, 'f', 3);
        default:
            return QStringLiteral("V");
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QVariant();
        return QStringList{"No.", "Date/Time", "Function", "Range", "Value", "Unit"}.value(section);
    }

    void append()
    {
        beginInsertRows(QModelIndex(), m_rows, m_rows);
        ++m_rows;
        endInsertRows();
    }
    void dropTail(int rows)
    {
        beginRemoveRows(QModelIndex(), m_rows - rows, m_rows - 1);
        m_rows -= rows;
        endRemoveRows();
    }

private:
    int m_rows;
    QDateTime m_start;
};

// Counts the paints of a viewport.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// One table of a kind and size, shown as the window shows its record table: header centred,
// not clickable, last column stretched, following the bottom while at the bottom.
struct Table
{
    const char *kind;
    int rows;
    std::unique_ptr<RowsModel> model;
    std::unique_ptr<QAbstractScrollArea> view;
    PaintCounter counter;
    bool atBottom = true;
    std::vector<double> costNs; // per appended row, one per round
    std::vector<double> paintsPerRow;

    template <typename View> void setUp(View *shown)
    {
        view.reset(shown);
        shown->setModel(model.get());
        QHeaderView *header = shown->horizontalHeader();
        header->setDefaultAlignment(Qt::AlignCenter);
        header->setSectionsClickable(false);
        header->setStretchLastSection(true);
        const int widths[] = {50, 130, 60, 50, 60, 50};
        for (int column = 0; column < 6; ++column)
            shown->setColumnWidth(column, widths[column]);
        QScrollBar *bar = shown->verticalScrollBar();
        QObject::connect(bar, &QScrollBar::valueChanged, shown,
                         [this, bar](int value) { atBottom = value >= bar->maximum(); });
        QObject::connect(bar, &QScrollBar::rangeChanged, shown, [this, bar](int, int maximum) {
            if (atBottom)
                bar->setValue(maximum);
        });
        shown->viewport()->installEventFilter(&counter);
        shown->resize(460, 500);
        shown->show();
    }

    // Appends `rows` rows one by one, each painted before the next; then takes them away
    // again, unmeasured, so every round starts at the same size.
    void sample(int rows)
    {
        counter.paints = 0;
        const double start = threadCpuNs();
        for (int i = 0; i < rows; ++i) {
            model->append();
            QCoreApplication::processEvents();
        }
        costNs.push_back((threadCpuNs() - start) / rows);
        paintsPerRow.push_back(double(counter.paints) / rows);
        model->dropTail(rows);
        QCoreApplication::processEvents();
    }
};

std::unique_ptr<Table> makeTable(const char *kind, int rows)
{
    auto table = std::make_unique<Table>();
    table->kind = kind;
    table->rows = rows;
    table->model = std::make_unique<RowsModel>(rows);
    if (qstrcmp(kind, "QTableView") == 0) {
        // The record table as it was before RecordView.
        auto *view = new QTableView;
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->verticalHeader()->hide();
        table->setUp(view);
    } else {
        table->setUp(new RecordView);
    }
    table->view->verticalScrollBar()->setValue(table->view->verticalScrollBar()->maximum());
    return table;
}

// Milliseconds to copy `rows` selected rows of the record table's model to the clipboard.
double copyMs(int rows)
{
    DataModel model(recordColumns());
    const QDateTime start(QDate(2026, 3, 14), QTime(9, 0));
    QList<DmmData *> records;
    for (int i = 0; i < rows; ++i) {
        auto *data = new DmmData;
        data->setTime(start.addSecs(i));
        data->setFunctionText(QStringLiteral("DCV"));
        data->setRangeText(QStringLiteral("60"));
        data->setValueText(QString::number(20.0 + (i % 1000) / 100.0, 'f', 3));
        data->setUnitText(QStringLiteral("V"));
        records.append(data);
    }
    model.appendRecords(records);
    RecordView view;
    view.setModel(&model);
    view.setCopyLimit(rows);
    view.selectAll();
    QElapsedTimer timer;
    timer.start();
    view.copySelection();
    return timer.nsecsElapsed() / 1e6;
}

int parseInt(const QStringList &args, const QString &name, int fallback)
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = std::max(1, parseInt(args, QStringLiteral("--rounds"), 15));
    const int perSample = std::max(1, parseInt(args, QStringLiteral("--rows"), 200));
    const int large = std::max(2000, parseInt(args, QStringLiteral("--large"), 1'000'000));
    const int huge = parseInt(args, QStringLiteral("--huge"), 10'000'000);

    std::vector<std::unique_ptr<Table>> tables;
    tables.push_back(makeTable("QTableView", 1000));
    tables.push_back(makeTable("QTableView", large));
    tables.push_back(makeTable("RecordView", 1000));
    tables.push_back(makeTable("RecordView", large));
    if (huge > large)
        tables.push_back(makeTable("RecordView", huge));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    // A first round unmeasured: caches, fonts and the backing stores settle.
    for (const std::unique_ptr<Table> &table : tables) {
        table->sample(perSample);
        table->costNs.clear();
        table->paintsPerRow.clear();
    }
    for (int round = 0; round < rounds; ++round) {
        for (const std::unique_ptr<Table> &table : tables)
            table->sample(perSample);
    }

    std::printf("record table: GUI-thread CPU per appended row, followed at the bottom and "
                "painted (%d rounds of %d rows, tables sampled in turn, medians)\n",
                rounds, perSample);
    std::printf("  %-11s %10s %14s %16s\n", "view", "rows", "CPU us/row", "paints per row");
    for (const std::unique_ptr<Table> &table : tables) {
        std::printf("  %-11s %10d %14.1f %16.2f\n", table->kind, table->rows,
                    median(table->costNs) / 1e3, median(table->paintsPerRow));
    }
    // The ratio within each round, then their median.
    const auto ratio = [&](const Table &largeTable, const Table &small) {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < largeTable.costNs.size(); ++i)
            ratios.push_back(largeTable.costNs[i] / small.costNs[i]);
        return median(ratios);
    };
    const Table &table1k = *tables[0];
    const Table &view1k = *tables[2];
    std::printf("  QTableView %d / %d: %.2f (the reference)\n", large, 1000,
                ratio(*tables[1], table1k));
    for (std::size_t i = 3; i < tables.size(); ++i) {
        const double r = ratio(*tables[i], view1k);
        std::printf("  RecordView %d / %d: %.2f (target <= 1.5: %s)\n", tables[i]->rows, 1000, r,
                    r <= 1.5 ? "met" : "NOT met");
    }
    std::printf("  RecordView / QTableView at %d: %.2f\n", large,
                median(tables[3]->costNs) / median(tables[1]->costNs));

    const int copied = parseInt(args, QStringLiteral("--copy"), RecordView().copyLimit());
    const double ms = copyMs(copied);
    std::printf("copy of %d selected rows of the record table's model to the clipboard "
                "(the copy limit): %.0f ms (target < 1000: %s)\n",
                copied, ms, ms < 1000 ? "met" : "NOT met");
    return 0;
}
