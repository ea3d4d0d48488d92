// SPDX-License-Identifier: MIT
// What the main window shows of its own state: the status bar, the LCD's "No connection", the
// record and pause buttons, the keyboard shortcuts and the meter model.
#include "Widget.h"
#include "ui_Widget.h"

#include "DataModel.h"
#include "DesktopBus.h"
#include "LocalFileOpener.h"
#include "MeterModel.h"
#include "MyDmm.h"
#include "Portivo.h"

#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>

void Widget::initStateDisplay()
{
    m_status = std::make_unique<WindowStatus>(ui->statusBar);
    // The writer tells of a new size at most once a second; a reading costs nothing here.
    connect(m_recordingCore, &Recording::journalSizeChanged, this,
            [this](qint64 bytes) { m_status->setJournalSize(bytes); });
    connect(m_recordingCore, &Recording::stateChanged, this, &Widget::showRecordingState);
    // Readings that wait for a full disk, and the end of its warning.
    connect(m_recordingCore->journal(), &RecordJournal::waitingChanged, this,
            [this](int readings) { m_status->setJournalWaiting(readings); });
    connect(m_recordingCore->journal(), &RecordJournal::writeResumed, this,
            &Widget::clearJournalWarning);

    // Over the reading's top row, across the panel, so the reading does not move when it goes:
    // a greyed value is an old one.
    m_lcdNotice = new QLabel(tr("No connection"), ui->dockWidgetContents_3);
    m_lcdNotice->setObjectName(QStringLiteral("lcdNoConnection"));
    QFont bold = m_lcdNotice->font();
    bold.setBold(true);
    m_lcdNotice->setFont(bold);
    ui->gridLayout_5->addWidget(m_lcdNotice, 0, 0, 1, 3, Qt::AlignLeft | Qt::AlignTop);

    // Record and pause lead the record dock's tool bar.
    QAction *first = ui->tbRecord->actions().value(0);
    ui->tbRecord->insertAction(first, ui->actionStart);
    ui->tbRecord->insertAction(first, ui->actionStop);
    ui->tbRecord->insertSeparator(first);
    ui->actionStart->setToolTip(tr("Record the readings"));
    ui->actionStop->setToolTip(tr("Pause recording; the LCD goes on showing the meter"));
    ui->actionStart->setEnabled(false);
    ui->actionStop->setEnabled(false);

    ui->actionExport->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    ui->actionPrint->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    ui->actionManual->setShortcut(QKeySequence(Qt::Key_F1));
    ui->actionClose->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Delete empties the whole recording: only while the table has the focus.
    ui->actionDelete->setShortcut(QKeySequence(QKeySequence::Delete));
    ui->actionDelete->setShortcutContext(Qt::WidgetShortcut);
    ui->tv->addAction(ui->actionDelete);
    // What was said of the connection and its readings is over with it.
    connect(ui->actionDisconnect, &QAction::triggered, this, [this] { m_status->clearMessage(); });

    // Someone reading older rows keeps the place; at the bottom the view follows new ones, as
    // a terminal does. The range grows after the rows arrive, when the view lays them out.
    QScrollBar *rowsBar = ui->tv->verticalScrollBar();
    connect(rowsBar, &QScrollBar::valueChanged, this,
            [this, rowsBar](int value) { m_tableAtBottom = value >= rowsBar->maximum(); });
    connect(rowsBar, &QScrollBar::rangeChanged, this, [this, rowsBar](int, int maximum) {
        if (m_tableAtBottom)
            rowsBar->setValue(maximum);
    });

    showConnection(false);
}

void Widget::nameShortcutsInToolTips()
{
    for (QAction *action : findChildren<QAction *>()) {
        const QKeySequence key = action->shortcut();
        if (!key.isEmpty())
            action->setToolTip(
                tr("%1 (%2)").arg(action->toolTip(), key.toString(QKeySequence::NativeText)));
    }
}

void Widget::showConnection(bool connected)
{
    showLcdLive(connected);
    m_lcdNotice->setVisible(!connected);
    m_remoteActionGroup->setEnabled(connected);
    if (connected) {
        const HIDDeviceInfo bridge = m_device->getActivedDevice();
        m_status->setConnection(&bridge);
    } else {
        m_status->setConnection(nullptr);
    }
    showFamily();
    refreshStatus();
}

RecordFlow::Settings Widget::recordSettings() const
{
    RecordFlow::Settings settings;
    settings.recording = m_recording;
    settings.infinite = m_meter->isInfinite();
    settings.samplePoints = m_meter->samplePoints();
    settings.skipRepeat = m_meter->skipRepeat();
    return settings;
}

WindowStatus::Recording Widget::recordingState() const
{
    switch (m_recordingCore->hold()) {
    case RecordFlow::Hold::Paused:
        return WindowStatus::Recording::Paused;
    case RecordFlow::Hold::NothingRecorded:
        return WindowStatus::Recording::NothingRecorded;
    case RecordFlow::Hold::LimitReached:
        return WindowStatus::Recording::LimitReached;
    case RecordFlow::Hold::None:
        break;
    }
    return WindowStatus::Recording::Recording;
}

void Widget::refreshStatus()
{
    m_recordingCore->setSettings(recordSettings());
    showRecordingState();
    // A suspended machine records nothing: the desktop is asked to wait while readings come.
    // Before the first request there is nothing to let go of, and the bus stays unloaded.
    const bool inhibit = m_recording && m_meter->isOpen();
    if (!inhibit && !m_desktopBus)
        return;
    if (DesktopBus *bus = desktopBus())
        bus->setSleepInhibited(inhibit, tr("Recording the readings of a meter"));
}

DesktopBus *Widget::desktopBus()
{
    if (!m_desktopBusTried) {
        m_desktopBusTried = true;
        m_desktopBus = DesktopBus::load();
    }
    return m_desktopBus.get();
}

void Widget::showRecordingState()
{
    m_status->setRows(m_recordingCore->rows());
    m_status->setRecording(m_meter->isOpen() ? recordingState() : WindowStatus::Recording::Off,
                           m_meter->samplePoints());
}

void Widget::setModel(const QString &name)
{
    m_model = name;
    m_meter->setModel(name);
    const bool hasPeak = MeterModels::describe(name).hasPeakActions;
    ui->actionPeak->setVisible(hasPeak);
    ui->actionExitPeak->setVisible(hasPeak);
    if (m_status) {
        m_status->clearHint();
        showFamily();
    }
}

QString Widget::bridgeSerial() const
{
    return m_meter->isOpen() ? m_device->getActivedDevice().serialNumber.trimmed() : QString();
}

void Widget::recallFamily()
{
    const QString serial = bridgeSerial();
    if (!serial.isEmpty() && m_families.contains(serial))
        m_meter->setRememberedFamily(m_families.value(serial));
}

void Widget::rememberFamily(ModeTable table)
{
    const QString serial = bridgeSerial();
    if (!serial.isEmpty())
        m_families.insert(serial, table);
    showFamily();
}

void Widget::showFamily()
{
    const FamilyDetector &family = m_meter->family();
    if (!m_meter->isOpen() || !family.isAutomatic())
        m_status->setFamily(WindowStatus::Family::Hidden);
    else if (family.isSettled())
        m_status->setFamily(WindowStatus::Family::Found, family.table());
    else if (m_meter->rememberedFamily())
        m_status->setFamily(WindowStatus::Family::Remembered, family.table());
    else
        m_status->setFamily(WindowStatus::Family::Assumed);
}

namespace {
const QString familySerial = QStringLiteral("serial");
const QString familyTableA = QStringLiteral("A");
const QString familyTableB = QStringLiteral("B");
} // namespace

void Widget::restoreFamily(const OptionsFile::Entry &entry)
{
    const QString serial = entry.attributes.value(familySerial).trimmed();
    const QString table = entry.text.trimmed();
    if (serial.isEmpty() || (table != familyTableA && table != familyTableB))
        return;
    m_families.insert(serial, table == familyTableB ? ModeTable::B : ModeTable::A);
}

QList<OptionsFile::Entry> Widget::familyEntries() const
{
    QList<OptionsFile::Entry> entries;
    for (auto family = m_families.cbegin(); family != m_families.cend(); ++family) {
        entries.append({QStringLiteral("Family"),
                        family.value() == ModeTable::B ? familyTableB : familyTableA,
                        {{familySerial, family.key()}}});
    }
    return entries;
}

void Widget::openWithDesktop(const QString &fileName)
{
    const QString shown = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
    const auto noProgram = [window = QPointer<Widget>(this), shown] {
        if (window) {
            QMessageBox::information(
                window, QString(),
                tr("No program was found to open %1. Open the file yourself.").arg(shown),
                QMessageBox::Ok);
        }
    };
    if (!QFileInfo::exists(fileName)) {
        QMessageBox::information(this, QString(), tr("The file %1 was not found.").arg(shown),
                                 QMessageBox::Ok);
    } else if (!LocalFileOpener::open(fileName, noProgram)) {
        noProgram();
    }
}
