// SPDX-License-Identifier: MIT
// Limits and alarms: the limits dialog, what an excursion shows and the desktop notice.
#include "DMMChart.h"
#include "DataModel.h"
#include "DesktopBus.h"
#include "LimitsDialog.h"
#include "RecordFormat.h"
#include "ResourceIcon.h"
#include "Widget.h"
#include "ui_Widget.h"

#include <QAction>
#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QToolBar>

namespace {

// limitEntries writes a Limit child for each function inside one Limits entry, and LimitBeep as an
// entry of its own beside it. restoreLimit tells only LimitBeep by its key and reads whatever else
// it is given as a limit.
const QString limitKey = QStringLiteral("Limit");
const QString limitsKey = QStringLiteral("Limits");
const QString limitBeepKey = QStringLiteral("LimitBeep");

// NaN stands for a bound that is not set: a missing attribute, text that is no number and an
// infinite value all come back as NaN. The C locale reads "0.5" alike on every desktop and matches
// what QString::number writes.
double attributeValue(const QMap<QString, QString> &attributes, const QString &name)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(attributes.value(name).trimmed(), &ok);
    return ok && std::isfinite(value) ? value : qQNaN();
}

} // namespace

void Widget::initLimits()
{
    auto *limits =
        new QAction(resourceIcon(QStringLiteral(":/image/peak.png")), tr("Limits"), this);
    limits->setObjectName(QStringLiteral("actionLimits"));
    limits->setToolTip(tr("Low and high limits of the current function"));
    ui->tbRecord->addAction(limits);
    connect(limits, &QAction::triggered, this, &Widget::runLimitsDialog);

    connect(m_recordingCore, &Recording::excursionBegan, this,
            [this](const Recording::Excursion &excursion) {
                const bool above = excursion.side == ExcursionRule::Side::Above;
                const QString limit = RunStatistics::valueText(excursion.limit, excursion.unit);
                const QDateTime since = recordLocalTime(excursion.since);
                m_status->showExcursion(above, limit, since);
                // A copy of the palette with only the text role changed, so the other colours
                // stay.
                QPalette red = ui->lcdPrimary->palette();
                red.setColor(QPalette::Text, QColor(200, 0, 0));
                ui->lcdPrimary->setPalette(red);
                // The count is the index of the next point: with 40 points, 0 to 39, the band
                // begins at 40.
                m_chart->beginBand(m_chart->line(0)->count());
                const QString function = m_recordingCore->function();
                // Null when the bus could not be loaded; desktopBus() tries that only once, so
                // later excursions do not repeat the attempt.
                if (DesktopBus *bus = desktopBus())
                    bus->notify(above ? tr("MeterDesk: %1 above %2").arg(function, limit)
                                      : tr("MeterDesk: %1 below %2").arg(function, limit),
                                tr("%1 at %2, limit %3")
                                    .arg(RunStatistics::valueText(excursion.value, excursion.unit),
                                         since.toString(QStringLiteral("hh:mm:ss")), limit));
                if (m_limitBeep)
                    QApplication::beep();
            });
    connect(m_recordingCore, &Recording::excursionEnded, this, [this] {
        m_status->clearExcursion();
        // An empty palette drops the red override and lets the inherited colours through, so no
        // earlier palette has to be kept.
        ui->lcdPrimary->setPalette(QPalette());
        // The reading that ended it is the chart's next point, or the line is gone with the run.
        m_chart->endBand(m_chart->line(0)->count());
    });
    connect(m_recordingCore, &Recording::stateChanged, this, &Widget::showLimitLines);
}

void Widget::runLimitsDialog()
{
    // Taken before the dialog opens: its event loop lets readings go on, and the answer must go to
    // the function the dialog named even if the meter has moved to another.
    const QString function = m_recordingCore->function();
    if (function.isEmpty()) {
        QMessageBox::information(
            this, QString(),
            tr("No function yet: limits are set per function once a reading has come."));
        return;
    }
    QString unit;
    double factor = 1.0;
    statisticsUnit(&unit, &factor);
    QMap<QString, FunctionLimits> limits = m_recordingCore->limits();
    LimitsDialog dialog(function, unit, limits.value(function), m_limitBeep, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const FunctionLimits chosen = dialog.limits();
    // A function left without limits loses its entry, so limitEntries writes nothing for it.
    if (chosen.isSet())
        limits.insert(function, chosen);
    else
        limits.remove(function);
    m_limitBeep = dialog.beep();
    m_recordingCore->setLimits(limits);
    showLimitLines();
}

void Widget::showLimitLines()
{
    QString unit;
    double factor = 1.0;
    statisticsUnit(&unit, &factor);
    const FunctionLimits limits = m_recordingCore->limits().value(m_recordingCore->function());
    // The chart's values are the table's, in the prefixed unit.
    const double low = limits.low / factor;
    // An example: a limit of 0.5 with a factor of 0.001 is drawn at 500. An unset bound stays NaN
    // through the division.
    const double high = limits.high / factor;
    // NaN is not equal to itself; without the second test an unset bound would count as changed at
    // every stateChanged and set the lines again.
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    if (!same(low, m_chart->lowLimitLine()) || !same(high, m_chart->highLimitLine()))
        m_chart->setLimitLines(low, high);
}

// Takes one entry per call and adds it to the limits already there; a later entry for the same
// function replaces the earlier one.
void Widget::restoreLimit(const OptionsFile::Entry &entry)
{
    if (entry.key == limitBeepKey) {
        // Text that is no number gives 0, which leaves the beep off.
        m_limitBeep = entry.text.toInt() != 0;
        return;
    }
    const QString function = entry.attributes.value(QStringLiteral("function")).trimmed();
    const FunctionLimits limits{attributeValue(entry.attributes, QStringLiteral("low")),
                                attributeValue(entry.attributes, QStringLiteral("high")),
                                attributeValue(entry.attributes, QStringLiteral("hysteresis"))};
    if (function.isEmpty() || !limits.isSet())
        return;
    QMap<QString, FunctionLimits> all = m_recordingCore->limits();
    all.insert(function, limits);
    m_recordingCore->setLimits(all);
}

QList<OptionsFile::Entry> Widget::limitEntries() const
{
    // Twelve significant digits: 0.1 is written as "0.1", while a third comes back as
    // 0.333333333333.
    const auto number = [](double value) { return QString::number(value, 'g', 12); };
    OptionsFile::Entry limits{limitsKey, QString()};
    const QMap<QString, FunctionLimits> all = m_recordingCore->limits();
    for (auto each = all.cbegin(); each != all.cend(); ++each) {
        QMap<QString, QString> attributes{{QStringLiteral("function"), each.key()}};
        // An unset bound is left out rather than written as NaN; attributeValue turns the missing
        // attribute back into NaN.
        if (each->hasLow())
            attributes.insert(QStringLiteral("low"), number(each->low));
        if (each->hasHigh())
            attributes.insert(QStringLiteral("high"), number(each->high));
        if (!std::isnan(each->hysteresis))
            attributes.insert(QStringLiteral("hysteresis"), number(each->hysteresis));
        limits.children.push_back({limitKey, QString(), attributes});
    }
    QList<OptionsFile::Entry> entries;
    if (!limits.children.empty())
        entries.append(limits);
    // Off, the default, is not written: the file stays as older versions wrote it.
    if (m_limitBeep)
        entries.append({limitBeepKey, QStringLiteral("1")});
    return entries;
}
