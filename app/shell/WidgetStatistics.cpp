// SPDX-License-Identifier: MIT
// The statistics dock: the run's figures beside those of the chart's visible range.
#include "DMMChart.h"
#include "DataModel.h"
#include "ModeEntry.h"
#include "RecordFormat.h"
#include "ResourceIcon.h"
#include "Widget.h"
#include "ui_Widget.h"

#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cmath>

namespace {

// Builds a dock that sets the figures of the whole run beside those of the chart's visible points,
// and keeps it current. Signals from the recording, the chart and the dock start a short timer,
// whose timeout has showStatistics gather both sets, format them through one function and write
// them into label cells. The copy button refreshes the same labels and reads its text back from
// them. initStatistics must run first, with the chart and recording core already created, since it
// makes the cells, dock and timer the others use. Row names, cells and formatted texts are matched
// by position alone, so a new figure needs the same place in each.
const int statisticsRows = 11;

} // namespace

void Widget::initStatistics()
{
    auto *dock = new QDockWidget(tr("Statistics"), this);
    dock->setObjectName(QStringLiteral("dwStatistics"));
    auto *contents = new QWidget(dock);
    auto *grid = new QGridLayout(contents);
    grid->setSpacing(4);
    const QString names[statisticsRows] = {tr("Count"),
                                           tr("Minimum"),
                                           tr("Maximum"),
                                           tr("Mean"),
                                           tr("Std. deviation"),
                                           tr("First"),
                                           tr("Last"),
                                           tr("Duration"),
                                           tr("Overloads"),
                                           tr("Excursions"),
                                           tr("Time outside limits")};
    auto *runTitle = new QLabel(tr("Run"), contents);
    auto *rangeTitle = new QLabel(tr("Visible range"), contents);
    QFont bold = runTitle->font();
    bold.setBold(true);
    runTitle->setFont(bold);
    rangeTitle->setFont(bold);
    grid->addWidget(runTitle, 0, 1);
    grid->addWidget(rangeTitle, 0, 2);
    for (int row = 0; row < statisticsRows; ++row) {
        grid->addWidget(new QLabel(names[row], contents), row + 1, 0);
        for (int column = 0; column < 2; ++column) {
            auto *cell = new QLabel(contents);
            cell->setTextInteractionFlags(Qt::TextSelectableByMouse);
            grid->addWidget(cell, row + 1, column + 1);
            // Cells are stored row by row, run before range: the mean, row 3, has its run cell at
            // index 6 and its range cell at 7. showStatistics relies on this order.
            m_statisticsCells.push_back(cell);
        }
    }
    auto *copy = new QPushButton(tr("Copy"), contents);
    copy->setObjectName(QStringLiteral("btnCopyStatistics"));
    copy->setToolTip(tr("Copy the figures as text"));
    grid->addWidget(copy, statisticsRows + 1, 0, 1, 3, Qt::AlignLeft);
    grid->setRowStretch(statisticsRows + 2, 1);
    grid->setColumnStretch(3, 1);
    // The chart above keeps its room: the figures scroll when the dock is short.
    auto *scroll = new QScrollArea(dock);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(contents);
    // statisticsText casts its way back down this nesting of dock, scroll area, contents and grid
    // without checks, so a change here must be made there too.
    dock->setWidget(scroll);
    // Below the chart, and first hidden: the first start keeps its three docks.
    addDockWidget(Qt::RightDockWidgetArea, dock);
    dock->hide();
    QAction *show = dock->toggleViewAction();
    show->setObjectName(QStringLiteral("actionStatistics"));
    show->setIcon(resourceIcon(QStringLiteral(":/image/max.png")));
    show->setToolTip(tr("Statistics of the run and of the chart's visible range"));
    ui->tbRecord->addAction(show);
    m_statisticsDock = dock;

    // Figures follow the readings and the zoom a few times a second, whatever their rate.
    m_statisticsTimer = new QTimer(this);
    m_statisticsTimer->setSingleShot(true);
    m_statisticsTimer->setInterval(250);
    connect(m_statisticsTimer, &QTimer::timeout, this, &Widget::showStatistics);
    const auto later = [this] {
        // A running timer is left alone: signals at 0, 100 and 200 ms give one refresh at 250 ms.
        // Restarting it each time would put the refresh off for as long as readings came faster
        // than the interval. A hidden dock costs no calculation.
        if (m_statisticsDock->isVisible() && !m_statisticsTimer->isActive())
            m_statisticsTimer->start();
    };
    connect(m_recordingCore, &Recording::stateChanged, this, later);
    connect(m_chart, &DMMChart::visibleRangeChanged, this, later);
    // Signals are ignored while the dock is hidden, so becoming visible has to ask for a refresh
    // itself.
    connect(dock, &QDockWidget::visibilityChanged, this, later);
    connect(copy, &QPushButton::clicked, this, [this] {
        // A refresh may still be pending, and the text is read from the labels, so they are
        // brought up to date first.
        showStatistics();
        QApplication::clipboard()->setText(statisticsText());
    });
}

RunStatistics::Figures Widget::visibleStatistics(double factor) const
{
    RunStatistics::Figures f;
    const ChartLine::RangeSums sums = m_chart->visibleSums(0);
    if (sums.points == 0)
        return f;
    const ChartLine *line = m_chart->line(0);
    const int first = m_chart->firstIndex();
    // Inclusive: 50 points from index 100 end at 149.
    const int last = first + sums.points - 1;
    // Breaks of the line where nothing was measured are no overloads.
    const auto breaks = std::upper_bound(m_chartBreaks.begin(), m_chartBreaks.end(), last) -
                        std::lower_bound(m_chartBreaks.begin(), m_chartBreaks.end(), first);
    f.count = sums.points - sums.gaps;
    // Gaps count both overloads and breaks, so the breaks within first to last are taken off. The
    // binary searches need m_chartBreaks in ascending order. With breaks at 5, 120, 130 and 200
    // and a range of 100 to 149, two lie inside, so 5 gaps leave 3 overloads.
    f.overloads = sums.gaps - breaks;
    // Set before the test for an empty count, so a range of nothing but gaps still has its times.
    f.first = line->point(first).msecs;
    f.last = line->point(last).msecs;
    if (f.count == 0)
        return f;
    const double n = double(f.count);
    // The sums are of values less sums.shift, which is added back here: 10.1 and 10.3 with a shift
    // of 10 sum to 0.4, giving a mean of 10.2.
    f.mean = (sums.shift + sums.sum / n) * factor;
    if (f.count > 1) {
        // The shift cancels out of a spread, so it is not needed here. Shifted values 1, 2 and 3
        // give 14 - 36 / 3 = 2, and over n - 1 a deviation of 1. Rounding can take nearly equal
        // values just below zero, which would make the root NaN.
        const double squares = std::max(sums.sumSquares - sums.sum * sums.sum / n, 0.0);
        f.standardDeviation = std::sqrt(squares / (n - 1)) * std::abs(factor);
    }
    f.min = line->point(sums.minIndex).value * factor;
    f.minTime = line->point(sums.minIndex).msecs;
    f.max = line->point(sums.maxIndex).value * factor;
    f.maxTime = line->point(sums.maxIndex).msecs;
    // A negative factor reverses the order: 2 and 5 times -1 become -2 and -5, so the extremes
    // change places and take their times with them.
    if (factor < 0) {
        std::swap(f.min, f.max);
        std::swap(f.minTime, f.maxTime);
    }
    return f;
}

QStringList Widget::statisticsTexts(const RunStatistics::Figures &f, const QString &unit,
                                    bool withExcursions) const
{
    const auto value = [&unit](double v) {
        return std::isnan(v) ? QStringLiteral("-") : RunStatistics::valueText(v, unit);
    };
    const auto time = [](qint64 msecs) {
        return msecs == RunStatistics::noTime ? QStringLiteral("-") : recordTimeText(msecs);
    };
    const auto at = [&](double v, qint64 msecs) {
        // One dash stands for the whole text when there is no value, whatever the time holds.
        return std::isnan(v) ? QStringLiteral("-") : tr("%1 at %2").arg(value(v), time(msecs));
    };
    const auto duration = [](qint64 msecs) { return RunStatistics::durationText(msecs); };
    return {QString::number(f.count),
            at(f.min, f.minTime),
            at(f.max, f.maxTime),
            value(f.mean),
            value(f.standardDeviation),
            time(f.first),
            time(f.last),
            duration(f.duration()),
            QString::number(f.overloads),
            withExcursions ? QString::number(f.excursions) : QStringLiteral("-"),
            withExcursions ? duration(f.excursionMsecs) : QStringLiteral("-")};
}

void Widget::statisticsUnit(QString *unit, double *factor) const
{
    *unit = QString();
    *factor = 1.0;
    if (m_dataModel->rowCount() == 0)
        return;
    // The first row's unit and factor stand for the whole record.
    const RecordRow row = m_dataModel->records().row(0);
    const ModeEntry *entry = row.modeEntry();
    *unit = entry ? entry->unit() : row.unitText();
    *factor = RunStatistics::baseFactor(entry);
}

void Widget::showStatistics()
{
    QString unit;
    double factor = 1.0;
    statisticsUnit(&unit, &factor);
    // A copy, so the running excursion added below is not added again to the recording's own total
    // at the next refresh.
    RunStatistics::Figures figures = m_recordingCore->statistics().figures();
    // The excursion going on counts up to the last reading.
    const Recording::Excursion &excursion = m_recordingCore->excursion();
    // With 3000 ms stored, an excursion since 10000 and a last reading at 14000, the total shown
    // is 7000 ms. Without a last reading there is no end to subtract from.
    if (excursion.side != ExcursionRule::Side::Within && figures.last != RunStatistics::noTime)
        figures.excursionMsecs += figures.last - excursion.since;
    const QStringList run = statisticsTexts(figures, unit, true);
    // Only the chart's figures are scaled by the factor; the run's are shown as the recording
    // gives them, under the same unit.
    const QStringList range = statisticsTexts(visibleStatistics(factor), unit, false);
    for (int row = 0; row < statisticsRows; ++row) {
        m_statisticsCells[std::size_t(2 * row)]->setText(run.value(row));
        m_statisticsCells[std::size_t(2 * row + 1)]->setText(range.value(row));
    }
}

QString Widget::statisticsText() const
{
    QStringList lines;
    auto *scroll = static_cast<QScrollArea *>(m_statisticsDock->widget());
    auto *grid = static_cast<QGridLayout *>(scroll->widget()->layout());
    const auto cell = [grid](int row, int column) {
        auto *label = qobject_cast<QLabel *>(grid->itemAtPosition(row, column)->widget());
        return label ? label->text() : QString();
    };
    // The leading tab stands for the empty corner above the row names, keeping the titles over
    // their columns when pasted into a table.
    lines << QStringLiteral("\t%1\t%2").arg(cell(0, 1), cell(0, 2));
    for (int row = 1; row <= statisticsRows; ++row)
        lines << QStringLiteral("%1\t%2\t%3").arg(cell(row, 0), cell(row, 1), cell(row, 2));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
