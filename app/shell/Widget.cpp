// SPDX-License-Identifier: MIT
#include "Widget.h"
#include "ui_Widget.h"

#include "AnalysisColumns.h"
#include "BridgeModels.h"
#include "ChartLine.h"
#include "DMMChart.h"
#include "DataModel.h"
#include "DesktopBus.h"
#include "DeviceSelection.h"
#include "DmmData.h"
#include "MeterCable.h"
#include "MeterLink.h"
#include "MeterModel.h"
#include "ModeEntry.h"
#include "MyDmm.h"
#include "OptionDialog.h"
#include "OptionsFile.h"
#include "Portivo.h"
#include "RecordFormat.h"
#include "ResourceIcon.h"
#include "Startup.h"
#include "iconned_dock_style.h"

#include <meterplatform/hid.h>

#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTimer>
#include <QtNumeric>

#include <iterator>
#include <memory>

// Outside any namespace, as Q_INIT_RESOURCE requires; the images live in this static library.
static void initImageResources()
{
    Q_INIT_RESOURCE(images);
}

namespace {

// The LCD's pictures are drawn at 16 x 16; through QIcon a HiDPI screen gets their @2x file.
QPixmap lcdIcon(const QString &path)
{
    return resourceIcon(path).pixmap(QSize(16, 16));
}

// The form's pictures, set here rather than in the form, whose icons would be read by
// QIcon::addFile and so through every image plug-in.
void setFormIcons(Ui::Widget &ui)
{
    const std::pair<QAction *, const char *> icons[] = {
        {ui.actionConnect, "connect"},
        {ui.actionDisconnect, "disconnect"},
        {ui.actionOption, "options"},
        {ui.actionClose, "exit"},
        {ui.actionLCD, "number"},
        {ui.actionChart, "chart"},
        {ui.actionAbout, "about"},
        {ui.actionDocumentation, "documentation"},
        {ui.actionDelete, "delete"},
        {ui.actionPrint, "print"},
        {ui.actionExport, "save"},
        {ui.actionStart, "play"},
        {ui.actionStop, "stop"},
        {ui.actionManual, "help"},
        {ui.actionSaveImage, "picture"},
        {ui.actionImport, "import"},
        {ui.actionTest, "palette"},
        {ui.actionRangeManual, "manual"},
        {ui.actionRangeAuto, "auto"},
        {ui.actionRel, "rel"},
        {ui.actionHz, "freq"},
        {ui.actionHold, "hold"},
        {ui.actionLight, "light"},
        {ui.actionPeak, "peak"},
        {ui.actionExitPeak, "exit2"},
        {ui.actionMaxMin, "max"},
        {ui.actionExitMaxMin, "exit3"},
        {ui.actionSelect, "select"},
        {ui.actionOpenRecordings, "folder"},
    };
    for (const auto &[action, name] : icons)
        action->setIcon(resourceIcon(QStringLiteral(":/image/%1.png").arg(QLatin1String(name))));
    ui.dwLCD->setWindowIcon(ui.actionLCD->icon());
}

// The dock gets a style object of its own: a proxy adopts its base style, and adopting the
// style the dock shares with the whole application would hand that one over to the proxy.
void giveTitleIcon(QDockWidget *dock, const QString &iconPath)
{
    QStyle *base = QStyleFactory::create(dock->style()->objectName());
    auto *style = new iconned_dock_style(resourceIcon(iconPath), base);
    style->setParent(dock); // a widget does not own the style it is given
    dock->setStyle(style);
}

} // namespace

Widget::Widget(QWidget *parent) : QMainWindow(parent), ui(new Ui::Widget)
{
    initImageResources();
    ui->setupUi(this);
    setFormIcons(*ui);
    m_model = MeterModels::windowDefault();
    m_version = QStringLiteral(METERDESK_VERSION);
    initObj();
    initWidget();
    initSelf();
    initStateDisplay();
    initConnec();
    initRecordFiles();
    initLink();
    initStatistics();
    initLimits();
    giveTitleIcon(m_statisticsDock, QStringLiteral(":/image/max.png"));
    nameShortcutsInToolTips();
    restoreSettings();
    // Once the window is up and the event loop runs.
    QTimer::singleShot(0, this, &Widget::offerJournalRecovery);
    // The application told to quit with the window open ends it as a close does.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        if (isVisible())
            close();
    });
}

Widget::~Widget()
{
    m_meter->close();
    // No reports to a window going away; the runs being saved are written all the same.
    disconnect(m_recordingCore, nullptr, this, nullptr);
    // Destroyed without a close (the program closes or quits first; tests make many windows):
    // the run goes with its journal, which no later window is to offer as a crash's.
    if (!m_closed)
        m_recordingCore->clear();
    // The window is destroyed when the process ends; deleting what it made without a parent
    // keeps every other window's life (tests make many) from leaking them.
    delete m_recordingCore; // before the model it records into
    delete m_meter;
    delete m_device;
    delete m_dataModel;
    delete ui;
}

void Widget::initObj()
{
    // The facade, the meter connection and the record model live as long as the process.
    m_device = new Portivo;
    setUpMeterCable(*m_device);
    chooseBridgeInDialog(*m_device);

    m_meter = new MyDmm(m_device);
    m_meter->setModel(m_model);

    m_columns = recordColumns();
    m_dataModel = new DataModel(m_columns);
    m_recordingCore = new Recording(m_dataModel, m_columns, RecordJournal::defaultPath(), this);
    connect(m_recordingCore, &Recording::journalFailed, this, &Widget::warnJournalFailure);

    const std::pair<QAction *, quint8> remoteActions[] = {
        {ui->actionRangeManual, RemoteCode::RangeManual},
        {ui->actionRangeAuto, RemoteCode::RangeAuto},
        {ui->actionRel, RemoteCode::Rel},
        {ui->actionHz, RemoteCode::Hz},
        {ui->actionHold, RemoteCode::Hold},
        {ui->actionLight, RemoteCode::Light},
        {ui->actionSelect, RemoteCode::Select},
        {ui->actionPeak, RemoteCode::Peak},
        {ui->actionExitPeak, RemoteCode::ExitPeak},
        {ui->actionMaxMin, RemoteCode::MaxMin},
        {ui->actionExitMaxMin, RemoteCode::ExitMaxMin},
    };
    m_remoteActionGroup = new QActionGroup(this);
    for (const auto &[action, code] : remoteActions) {
        action->setData(int(code));
        m_remoteActionGroup->addAction(action);
    }
    connect(m_remoteActionGroup, &QActionGroup::triggered, this, &Widget::slotActionGroupTriggered);
}

void Widget::initConnec()
{
    connect(m_meter, &Dmm::opened, this, &Widget::slotDmmOpened);
    connect(m_meter, &Dmm::closed, this, &Widget::slotDmmClosed);
    connect(m_meter, &Dmm::message, this, &Widget::slotMessage);
    connect(m_meter, &Dmm::display, this, &Widget::slotDmmDisplay);
    connect(m_meter, &MyDmm::familySettled, this, &Widget::rememberFamily);
    connect(m_meter, &MyDmm::familyContradicted, this,
            [this](ModeTable table) { m_status->showModelHint(table); });
    for (QAction *action :
         {ui->actionConnect, ui->actionDisconnect, ui->actionOption, ui->actionClose})
        connect(action, &QAction::triggered, this, &Widget::slotAction);
}

void Widget::initWidget()
{
    ui->lcdFlagTop1->setPixmap(lcdIcon(QStringLiteral(":/image/xudianchi.png")));
    ui->lcdFlagTop1->hide();

    QHeaderView *header = ui->tv->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setSectionsClickable(false);
    ui->tv->setModel(m_dataModel);
    // Each row's marks beside its number: HOLD, MAX, an excursion...
    ui->tv->setGutterRoles(DataModel::MarkSymbolsRole, DataModel::MarkNamesRole);
    // A wider dock widens the last column instead of leaving a blank strip.
    header->setStretchLastSection(true);
    fitTableColumns(false);
    ui->tv->installEventFilter(this);
    // Millions of rows would hold the clipboard and the window for minutes: the table copies
    // the first ones and the status bar says so.
    connect(ui->tv, &RecordView::copyLimited, this, [this](int copied, int selected) {
        m_status->showMessage(tr("Copied the first %1 of %2 selected rows; Export saves them all.")
                                  .arg(copied)
                                  .arg(selected));
    });

    for (DMMChart *each : {ui->chart, ui->chart2}) {
        each->setLeftMargin(88);
        each->setBottomMargin(66);
        each->setYTitle(tr("Value"));
        each->setXTitle(tr("Date/Time"));
        each->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
        each->setDecimals(2);
    }
    ui->chart2->hide();
    m_chart = ui->chart;
    // The hover text of a point is made from the table row the record flow gave it.
    for (auto [target, rows] :
         {std::pair(ui->chart, &m_chartRows), std::pair(ui->chart2, &m_chart2Rows)}) {
        target->line(0)->setLabelFormatter([this, rows = rows](int index, const ChartPoint &point) {
            if (std::size_t(index) >= rows->size())
                return QString();
            const int row = (*rows)[std::size_t(index)];
            return row >= 0 ? chartLabel(row) : chartGapLabel(row, point.time());
        });
    }

    setModel(m_model);
}

void Widget::fitTableColumns(bool milliseconds)
{
    int widths[] = {50, 130, 60, 50, 60, 50};
    // Wider fonts than the ones these widths were chosen for would cut the time off the stamp,
    // and the longer function names ("Short-Circuit", "AC+DC: AC") need more than 60.
    const auto widthOf = [this](const QString &text) { return tableTextWidth(text); };
    // Eight digits: a day at ten readings a second.
    widths[0] = qMax(widths[0], widthOf(QStringLiteral("00000000")));
    widths[1] = qMax(widths[1], widthOf(milliseconds ? QStringLiteral("0000-00-00 00:00:00.000")
                                                     : QStringLiteral("0000-00-00 00:00:00")));
    if (m_functionTextWidth == 0) {
        // Both tables share most names and units: each text is measured once.
        QSet<QString> names;
        QSet<QString> units;
        const ModeTables &tables = m_meter->modeTables();
        for (const QList<ModeEntry *> *table : {&tables.tableA(), &tables.tableB()}) {
            for (const ModeEntry *entry : *table) {
                names.insert(entry->functionCode() == FunctionCode::ACDC
                                 ? entry->name() + QStringLiteral(": AC")
                                 : entry->name());
                units.insert(entry->unitText());
            }
        }
        for (const QString &name : qAsConst(names))
            m_functionTextWidth = qMax(m_functionTextWidth, widthOf(name));
        for (const QString &unit : qAsConst(units))
            m_unitTextWidth = qMax(m_unitTextWidth, widthOf(unit));
    }
    widths[2] = qMax(widths[2], m_functionTextWidth);
    widths[5] = qMax(widths[5], m_unitTextWidth);
    widths[4] = qMax(widths[4], widthOf(QStringLiteral("-0000.00")));
    // The header texts too, in the language shown.
    for (int column = 0; column < int(std::size(widths)); ++column) {
        const QString title = m_dataModel->headerData(column, Qt::Horizontal).toString();
        const int titleWidth = ui->tv->horizontalHeader()->fontMetrics().horizontalAdvance(title);
        widths[column] = qMax(widths[column], titleWidth + 12);
    }
    int allColumns = 0;
    for (int column = 0; column < int(std::size(widths)); ++column) {
        ui->tv->setColumnWidth(column, widths[column]);
        allColumns += widths[column];
    }
    // Wide enough for every column beside a vertical scroll bar, so that the dock shows the
    // whole row, the last column as whole as the others.
    const int frame = 2 * ui->tv->frameWidth();
    const int scrollBar = ui->tv->verticalScrollBar()->sizeHint().width();
    ui->tv->setMinimumWidth(allColumns + frame + scrollBar + ui->tv->gutterWidth());
}

int Widget::tableTextWidth(const QString &text) const
{
    const int textMargin = ui->tv->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    return ui->tv->fontMetrics().horizontalAdvance(text) + 2 * textMargin + 2;
}

void Widget::initSelf()
{
    setWindowIcon(resourceIcon(QStringLiteral(":/image/velmor.ico")));

    resize(1000, 600);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->virtualGeometry();
        move((desktop.width() - width()) / 2, (desktop.height() - height()) / 2);
    }

    // No central widget: the docks share the whole window.
    delete takeCentralWidget();
    ui->centralWidget = nullptr;
    setDockNestingEnabled(true);
    // The LCD's column widens with the window as the chart's does, while the panel keeps the
    // width it is drawn for at its left and the record table takes the new room.
    const QMargins lcdMargins = ui->gridLayout_4->contentsMargins();
    ui->gridLayout_4->setColumnMinimumWidth(0, ui->dockWidgetContents_3->minimumWidth() -
                                                   lcdMargins.left() - lcdMargins.right());
    ui->gridLayout_4->setColumnStretch(1, 1);

    // Pushes Options, Manual and Close to the far end of the tool bar.
    auto *spacer = new QWidget(ui->mainToolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui->mainToolBar->insertWidget(ui->actionOption, spacer);

    giveTitleIcon(ui->dwLCD, QStringLiteral(":/image/number.png"));
    giveTitleIcon(ui->dwRecord, QStringLiteral(":/image/text.png"));
    giveTitleIcon(ui->dwChart, QStringLiteral(":/image/quxian.png"));
}

void Widget::showOnLcd(const DmmData &data)
{
    const ModeEntry *entry = data.modeEntry();
    const int function = entry ? entry->functionCode() : -1;

    ui->lcdPrimary->setText(data.valueText());
    ui->lcdUnit2->setText(data.unitText());
    ui->lcdLeftFlag1->setText(data.functionText());
    ui->lcdLeftFlag2->setText(data.hold() ? QStringLiteral("H") : QString());
    ui->lcdFlagBottom5->setText(data.maxMinText().trimmed().isEmpty() ? data.peakText()
                                                                      : data.maxMinText());
    ui->lcdFlagBottom4->setText(data.rel() ? QStringLiteral("Rel") : QString());

    QPixmap functionIcon;
    if (function == FunctionCode::ShortCircuit)
        functionIcon = lcdIcon(QStringLiteral(":/image/sc.png"));
    else if (function == FunctionCode::Diode)
        functionIcon = lcdIcon(QStringLiteral(":/image/diode2.png"));
    ui->lcdFlagTop2->setPixmap(functionIcon);

    // These functions have no range to choose automatically.
    const bool noAuto = data.manualRange() || function == FunctionCode::ShortCircuit ||
                        function == FunctionCode::Diode || function == FunctionCode::NCV;
    ui->lcdFlagBottom1->setText(noAuto ? QString() : QStringLiteral("AUTO"));

    ui->lcdFlagTop1->setVisible(data.batteryLow());
    ui->lcdLeftFlag3->setText(data.acdcText());
}

bool Widget::eventFilter(QObject *watched, QEvent *event)
{
    // Installed on the record table, which offers nothing of its own (no context menu).
    return QMainWindow::eventFilter(watched, event);
}

void Widget::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only the first time: a later show (after minimising, say) would throw away whatever the
    // user has arranged since the start.
    m_closed = false;
    if (!m_layoutRestored) {
        m_layoutRestored = true;
        restoreUI();
    }
    const QString v =
        (!appDisplayName.isEmpty() && !m_version.isEmpty()) ? QStringLiteral("v") : QString();
    setWindowTitle(QStringLiteral("%1 %2%3 ").arg(appDisplayName, v, m_version));
    // No application display name: Qt would append it to the title the window manager shows.
    QCoreApplication::setApplicationName(appDisplayName);
}

void Widget::closeEvent(QCloseEvent *event)
{
    // The pacing thread and the bridge stop before anything is written.
    m_meter->close();
    // Before options.xml, which remembers where the run went.
    showEnding(m_recordingCore->close());
    saveSettings();
    m_closed = true;
    QMainWindow::closeEvent(event);
}

void Widget::showEnding(const Recording::Ending &ending)
{
    // A close with nothing to save (a second one, say) leaves the last run where it went.
    if (ending.rows == 0)
        return;
    m_lastRun = ending.fileName;
    if (!ending.fileName.isEmpty()) {
        statusBar()->showMessage(savedText(ending.rows, ending.function, ending.fileName));
        return;
    }
    const QString notSaved =
        tr("The %1 %2 readings could not be saved to %3: %4.")
            .arg(ending.rows)
            .arg(ending.function, QDir::toNativeSeparators(ending.folder), ending.error);
    if (ending.unjournaled == 0) {
        const QString text = notSaved + QLatin1Char(' ') +
                             tr("Their journal is kept: the next start offers them again.");
        qWarning("%s", qPrintable(text));
        QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Ok, this);
        box.exec();
        return;
    }
    // The disk took neither the run nor all of its journal: only the table holds the readings,
    // so the window does not go before they are exported or let go.
    QString text = notSaved + QLatin1Char(' ') +
                   tr("%1 of them could not be written to the journal either: they are lost "
                      "unless you export them now.")
                       .arg(ending.unjournaled);
    qWarning("%s", qPrintable(text));
    for (;;) {
        QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::NoButton, this);
        QPushButton *exportButton = box.addButton(tr("Export..."), QMessageBox::AcceptRole);
        box.addButton(tr("Discard"), QMessageBox::DestructiveRole);
        box.exec();
        if (box.clickedButton() != exportButton)
            return;
        QString failure;
        if (exportRunAsked(m_dataModel, &failure))
            return;
        if (!failure.isEmpty())
            text = failure;
    }
}

QString Widget::savedText(int rows, const QString &function, const QString &fileName)
{
    return tr("Saved %1 %2 readings to %3")
        .arg(rows)
        .arg(function, QDir::toNativeSeparators(fileName));
}

void Widget::restoreSettings()
{
    // New settings find the family; a Model in the file, even an old one's, stays.
    setModel(MeterModels::automatic());
    for (const OptionsFile::Entry &entry : OptionsFile::read()) {
        const QString &key = entry.key;
        if (key == QLatin1String("FixedLanguage"))
            m_fixedLanguage = entry.text.toInt() != 0;
        else if (key == QLatin1String("Language"))
            m_language = entry.text;
        else if (key == QLatin1String("Model"))
            setModel(entry.text);
        else if (key == QLatin1String("SamplePoints"))
            m_meter->setSamplePoints(entry.text.toInt());
        else if (key == QLatin1String("Infinite"))
            m_meter->setInfinite(entry.text.toInt() != 0);
        else if (key == QLatin1String("SampleRate"))
            m_meter->setSampleRate(OptionsFile::sampleRate(entry.text));
        else if (key == QLatin1String("SkipRepeat"))
            m_meter->setSkipRepeat(entry.text.toInt() != 0);
        else if (key == QLatin1String("ShowMilliseconds"))
            setShowMilliseconds(entry.text.toInt() != 0);
        else if (key == QLatin1String("AnalysisColumns"))
            setRecordAnalysisColumns(entry.text.toInt() != 0);
        else if (key == QLatin1String("LastRun") && QFileInfo::exists(entry.text))
            m_status->showMessage(
                tr("Last run saved to %1").arg(QDir::toNativeSeparators(entry.text)));
        else if (key == QLatin1String("Family"))
            restoreFamily(entry);
        else if (key == QLatin1String("Limit") || key == QLatin1String("LimitBeep"))
            restoreLimit(entry);
        else if (key == QLatin1String("Reconnect"))
            m_link->setReconnects(entry.text.toInt() != 0);
    }
}

void Widget::restoreUI()
{
    for (const OptionsFile::Entry &entry : OptionsFile::read()) {
        if (entry.key == QLatin1String("Geometry"))
            restoreGeometry(QByteArray::fromHex(entry.text.toLatin1()));
        else if (entry.key == QLatin1String("State"))
            restoreState(QByteArray::fromHex(entry.text.toLatin1()), 0);
    }
}

void Widget::saveSettings()
{
    const auto flag = [](bool on) { return QString::number(on ? 1 : 0); };
    QList<OptionsFile::Entry> entries = {
        {QStringLiteral("Geometry"), QString::fromLatin1(saveGeometry().toHex())},
        {QStringLiteral("State"), QString::fromLatin1(saveState(0).toHex())},
        {QStringLiteral("FixedLanguage"), flag(m_fixedLanguage)},
        {QStringLiteral("Language"), m_language},
        {QStringLiteral("Model"), m_model},
        {QStringLiteral("Version"), m_version},
        {QStringLiteral("SamplePoints"), QString::number(m_meter->samplePoints())},
        {QStringLiteral("Infinite"), flag(m_meter->isInfinite())},
        {QStringLiteral("SampleRate"), QString::number(m_meter->sampleRate())},
        {QStringLiteral("SkipRepeat"), flag(m_meter->skipRepeat())},
        {QStringLiteral("ShowMilliseconds"), flag(recordTimeMilliseconds())},
        {QStringLiteral("LastRun"), m_lastRun},
        {QStringLiteral("Reconnect"), flag(m_link->reconnects())},
        {QStringLiteral("AnalysisColumns"), flag(recordAnalysisColumns())},
    };
    entries += familyEntries();
    entries += limitEntries();
    const QString fileName = OptionsFile::location();
    QString reason;
    if (!OptionsFile::write(entries, fileName, &reason)) {
        QMessageBox box(QMessageBox::Warning, QString(),
                        failureText(tr("Can not open file."), fileName, reason), QMessageBox::Ok,
                        this);
        box.exec();
    }
}

QString Widget::failureText(const QString &message, const QString &fileName, const QString &reason)
{
    QString text = message + QLatin1Char('\n') + QDir::toNativeSeparators(fileName);
    if (!reason.isEmpty())
        text += QLatin1String(": ") + reason;
    return text;
}

void Widget::slotAction()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    if (action == ui->actionConnect) {
        if (!m_meter->open())
            showOpenFailure();
    } else if (action == ui->actionDisconnect) {
        m_meter->close();
    } else if (action == ui->actionOption) {
        runOptionDialog();
    } else if (action == ui->actionClose) {
        close();
    }
}

void Widget::showOpenFailure()
{
    QMessageBox box(QMessageBox::Critical, QString(), tr("Failed to open device."), QMessageBox::Ok,
                    this);
    // A bridge whose node belongs to root is left out of the device lists; say it is there.
    QStringList locked;
    for (const BridgeModel &bridge : BridgeModel::all()) {
        char paths[4][MP_HID_PATH_MAX];
        const size_t count = mp_hid_find_inaccessible(
            bridge.vendorIdOf(*m_device), bridge.productIdOf(*m_device), paths, std::size(paths));
        for (size_t i = 0; i < count && i < std::size(paths); ++i)
            locked.append(QString::fromUtf8(paths[i]));
    }
    if (!locked.isEmpty()) {
        box.setInformativeText(
            tr("A meter cable is attached (%1), but this user may not open it. Install the udev "
               "rule 70-meterdesk.rules as the README describes, then replug the cable.")
                .arg(locked.join(QStringLiteral(", "))));
    }
    box.exec();
}

void Widget::runOptionDialog()
{
    OptionDialog dialog(m_fixedLanguage, this);
    dialog.sbSamplePoints->setValue(m_meter->samplePoints());
    dialog.cbInfinite->setChecked(m_meter->isInfinite());
    dialog.sbSampleRate->setValue(m_meter->sampleRate());
    dialog.cbSkipRepeat->setChecked(m_meter->skipRepeat());
    dialog.sbSamplePoints->setEnabled(!m_meter->isInfinite());
    dialog.setLanguageIndex(m_language == QLatin1String("OTHER") ? 1 : 0);
    dialog.setModel(m_model);
    dialog.cbMilliseconds->setChecked(recordTimeMilliseconds());
    dialog.cbAnalysisColumns->setChecked(recordAnalysisColumns());
    // Reconnecting after an unplug.
    dialog.cbReconnect->setChecked(m_link->reconnects());
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_link->setReconnects(dialog.cbReconnect->isChecked());
    setShowMilliseconds(dialog.cbMilliseconds->isChecked());
    setRecordAnalysisColumns(dialog.cbAnalysisColumns->isChecked());
    m_meter->setSampleRate(dialog.sbSampleRate->value());
    m_meter->setInfinite(dialog.cbInfinite->isChecked());
    m_meter->setSkipRepeat(dialog.cbSkipRepeat->isChecked());
    m_meter->setSamplePoints(dialog.sbSamplePoints->value());
    if (dialog.model() != m_model)
        setModel(dialog.model());
    refreshStatus();
    // Without the language row there is no choice to take over.
    if (!m_fixedLanguage) {
        const QString chosen =
            dialog.languageIndex() == 1 ? QStringLiteral("OTHER") : QStringLiteral("EN");
        if (chosen != m_language)
            m_language = chosen;
    }
    // Kept at once: a crash before the window closes would lose the choices.
    saveSettings();
}

void Widget::slotDmmOpened()
{
    ui->actionConnect->setEnabled(false);
    ui->actionDisconnect->setEnabled(!ui->actionConnect->isEnabled());
    recallFamily();
    showConnection(true);
    // Recording starts with the connection; the record dock's pause button holds it.
    on_actionStart_triggered();
}

void Widget::slotDmmClosed()
{
    ui->actionConnect->setEnabled(true);
    ui->actionDisconnect->setEnabled(!ui->actionConnect->isEnabled());
    on_actionStop_triggered();
    ui->actionStart->setEnabled(false);
    showConnection(false);
}

void Widget::slotUSBRefreshed(int cnt)
{
    Q_UNUSED(cnt)
}

void Widget::on_actionTest_triggered()
{
    m_meter->signalReply();
}

void Widget::on_actionStart_triggered()
{
    ui->actionStart->setEnabled(false);
    ui->actionStop->setEnabled(true);
    m_recording = true;
    refreshStatus();
}

void Widget::on_actionStop_triggered()
{
    ui->actionStart->setEnabled(m_meter->isOpen());
    ui->actionStop->setEnabled(false);
    // A pause is no data: the line does not join its two ends.
    if (m_recording)
        breakChartLines(GapPaused);
    m_recording = false;
    refreshStatus();
}

void Widget::slotMessage(QString msg)
{
    Q_UNUSED(msg)
}

void Widget::slotActionGroupTriggered(QAction *action)
{
    m_meter->sendCommand(QByteArray(1, char(action->data().toInt() & 0xFF)));
}

void Widget::slotDmmDisplay(const DmmData *data)
{
    if (!data)
        return;
    // Ours: the table keeps a copy of what it needs.
    std::unique_ptr<const DmmData> owned(data);
    showOnLcd(*data);
    m_status->clearHint();

    // The meter connection holds the options, read at every reading. The status bar follows
    // the recording's state (showRecordingState); the view follows a new row only while it is
    // at the bottom (initStateDisplay).
    m_recordingCore->setSettings(recordSettings());
    applyChartStep(m_recordingCore->take(*data));
}

void Widget::applyChartStep(const Recording::Step &step)
{
    ui->chart2->setVisible(step.dual);
    if (step.cleared) {
        clearChart(m_chart);
        clearChart(ui->chart2);
    }
    if (step.row < 0 && !step.cleared)
        return;
    m_chart->setPrefixScaling(step.prefixScaling);
    if (step.dual)
        ui->chart2->setPrefixScaling(false);
    if (step.row < 0)
        return;
    const RecordRow row = m_dataModel->records().row(step.row);
    addChartPoint(step.secondChart ? ui->chart2 : m_chart, row, step.row);
}

void Widget::addChartPoint(DMMChart *target, const RecordRow &data, int row)
{
    target->setCaption(chartCaption(data));
    // An overload is no value: the line breaks there instead of reaching full scale.
    appendChartPoint(target, data.msecs(), data.overload() != 0 ? qQNaN() : data.value(), row);
}

void Widget::appendChartPoint(DMMChart *target, qint64 msecs, double value, int row)
{
    std::vector<int> &rows = target == ui->chart2 ? m_chart2Rows : m_chartRows;
    // Keeps one row per point even if the chart was cleared or fed elsewhere.
    const std::size_t count = std::size_t(target->line(0)->count());
    if (rows.size() > count) {
        rows.clear();
        if (target == m_chart)
            m_chartBreaks.clear();
    }
    rows.resize(count, GapUnknown);
    if (row < 0 && target == m_chart)
        m_chartBreaks.push_back(int(count));
    rows.push_back(row);
    target->addPoint(msecs, value, 0);
}

void Widget::clearChart(DMMChart *target)
{
    target->clear();
    target->setCaption(QString());
    std::vector<int> &rows = target == ui->chart2 ? m_chart2Rows : m_chartRows;
    rows.clear();
    rows.shrink_to_fit();
    if (target == m_chart)
        m_chartBreaks.clear();
}

QString Widget::chartLabel(int row) const
{
    if (row < 0 || row >= m_dataModel->rowCount())
        return QString();
    const auto cell = [this, row](RecordColumn column) {
        return m_dataModel->data(m_dataModel->index(row, int(column))).toString();
    };
    // Time stamp, function, value and unit as the table shows them.
    return QStringLiteral("%1: %2 %3%4")
        .arg(cell(RecordColumn::Time), cell(RecordColumn::Function), cell(RecordColumn::Value),
             cell(RecordColumn::Unit));
}
