// SPDX-License-Identifier: MIT
// The link to the meter as the window shows it: an unplug and the reconnection, a meter that
// falls silent, the room left for the recordings and their folder.
#include "Widget.h"
#include "ui_Widget.h"

#include "AppFolders.h"
#include "ChartLine.h"
#include "DMMChart.h"
#include "MeterLink.h"
#include "MyDmm.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTimer>
#include <QtNumeric>

#include <cmath>

namespace {
constexpr int diskCheckMs = 60 * 1000;
} // namespace

void Widget::initLink()
{
    m_link = new MeterLink(m_meter, this);
    connect(m_link, &MeterLink::cableRemoved, this, &Widget::showCableRemoved);
    connect(m_link, &MeterLink::cableBack, this, &Widget::showCableBack);
    connect(m_link, &MeterLink::meterSilent, this, &Widget::showMeterSilent);
    connect(m_link, &MeterLink::meterTalks, this, &Widget::showMeterTalks);
    connect(m_recordingCore, &Recording::eventsSaveFailed, this,
            [this](const QString &csvFileName, const QString &error) {
                ui->statusBar->showMessage(tr("The events of %1 could not be saved: %2")
                                               .arg(QDir::toNativeSeparators(csvFileName), error));
            });

    // What the user chose stays over an unplug; a Connect starts afresh.
    connect(ui->actionStop, &QAction::triggered, this, [this] { m_pausedByUser = true; });
    connect(ui->actionStart, &QAction::triggered, this, [this] { m_pausedByUser = false; });
    connect(ui->actionConnect, &QAction::triggered, this, [this] { m_pausedByUser = false; });
    // Closed on purpose: what was said of the cable and the meter is over.
    connect(ui->actionDisconnect, &QAction::triggered, this, [this] {
        showLcdLive(false);
        m_status->clearLink();
    });

    connect(ui->actionOpenRecordings, &QAction::triggered, this, &Widget::openRecordingsFolder);
    ui->tbRecord->addAction(ui->actionOpenRecordings);

    m_diskTimer = new QTimer(this);
    m_diskTimer->setInterval(diskCheckMs);
    connect(m_diskTimer, &QTimer::timeout, this, &Widget::checkDiskSpace);
    connect(m_meter, &Dmm::opened, this, [this] {
        checkDiskSpace();
        m_diskTimer->start();
    });
    connect(m_meter, &Dmm::closed, m_diskTimer, &QTimer::stop);
    checkDiskSpace();
}

void Widget::showCableRemoved(const QDateTime &at)
{
    const int kept = m_recordingCore->rows();
    breakChartLines(GapUnplugged);
    m_status->showCableRemoved(at, kept);
    m_recordingCore->noteEvent(at, tr("Cable removed; %1 readings kept").arg(kept));
}

void Widget::showCableBack(const QDateTime &removedAt, const QDateTime &at)
{
    if (m_pausedByUser)
        on_actionStop_triggered();
    m_status->showCableBack(removedAt, at);
    m_recordingCore->noteEvent(at, tr("Cable back; recording goes on"));
}

void Widget::showMeterSilent(const QDateTime &since)
{
    showLcdLive(false);
    breakChartLines(GapSilent);
    m_status->showMeterSilent(since);
    m_recordingCore->noteEvent(QDateTime::currentDateTime(), WindowStatus::silenceText(since));
}

void Widget::showMeterTalks(const QDateTime &at)
{
    showLcdLive(true);
    m_status->clearMeterSilent();
    m_recordingCore->noteEvent(at, tr("The meter replies again"));
}

void Widget::showLcdLive(bool live)
{
    for (QWidget *widget : ui->dockWidgetContents_3->findChildren<QWidget *>()) {
        if (widget != m_lcdNotice)
            widget->setEnabled(live);
    }
}

QString Widget::chartGapLabel(int gap, const QDateTime &time)
{
    const QString at = time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    switch (gap) {
    case GapPaused:
        return tr("%1: no readings, recording paused").arg(at);
    case GapUnplugged:
        return tr("%1: no readings, the cable was removed").arg(at);
    case GapSilent:
        return tr("%1: no readings, the meter did not reply").arg(at);
    default:
        return tr("%1: no readings").arg(at);
    }
}

void Widget::breakChartLines(ChartGap why)
{
    for (DMMChart *target : {m_chart, ui->chart2}) {
        const ChartLine *line = target->line(0);
        // A line that has not begun has nothing to break.
        if (line->count() == 0)
            continue;
        // One gap is enough. An unplug closes the connection, which stops the recording just
        // before the unplug is known: the gap tells of the unplug.
        if (!std::isfinite(line->point(line->count() - 1).value)) {
            std::vector<int> &rows = target == ui->chart2 ? m_chart2Rows : m_chartRows;
            if (rows.size() == std::size_t(line->count()) && rows.back() == GapPaused)
                rows.back() = why;
            continue;
        }
        appendChartPoint(target, QDateTime::currentMSecsSinceEpoch(), qQNaN(), why);
    }
}

void Widget::checkDiskSpace()
{
    // The recordings folder may not be there yet: the nearest folder above it that is.
    QString folder = m_recordingCore->recordingsPath();
    QFileInfo existing(folder);
    while (!existing.isDir() && !existing.isRoot() && !existing.filePath().isEmpty())
        existing.setFile(existing.absolutePath());
    const QStorageInfo storage(existing.absoluteFilePath());
    if (storage.isValid())
        m_status->setDiskSpace(storage.bytesAvailable(), folder);
}

void Widget::openRecordingsFolder()
{
    const QString folder = m_recordingCore->recordingsPath();
    // Made as the recording would make it, so there is something to open before the first save.
    AppFolders::makePrivateFolder(folder);
    openWithDesktop(folder);
}
