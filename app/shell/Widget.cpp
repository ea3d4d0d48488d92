#include "Widget.h"
#include "ui_Widget.h"

#include "ChartLine.h"
#include "DMMChart.h"
#include "DataModel.h"
#include "DmmData.h"
#include "ModeEntry.h"
#include "MyDmm.h"
#include "OptionDialog.h"
#include "OptionsFile.h"
#include "Portivo.h"
#include "RecordFormat.h"
#include "RecordJournal.h"
#include "Startup.h"
#include "iconned_dock_style.h"

#include <meterplatform/hid.h>

#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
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

const quint16 zarnikVid = 0x1A86;
const quint16 zarnikPid = 0xE429;
const quint16 tamrixVid = 0x10C4;
const quint16 tamrixPid = 0xEA80;
const quint32 meterBaudrate = 9600;
const quint32 bridgeTimeout = 100;

// The LCD's pictures are drawn at 16 x 16; through QIcon a HiDPI screen gets their @2x file.
QPixmap lcdIcon(const QString &path)
{
    return QIcon(path).pixmap(QSize(16, 16));
}

// The dock gets a style object of its own: a proxy adopts its base style, and adopting the
// style the dock shares with the whole application would hand that one over to the proxy.
void giveTitleIcon(QDockWidget *dock, const QString &iconPath)
{
    QStyle *base = QStyleFactory::create(dock->style()->objectName());
    auto *style = new iconned_dock_style(QIcon(iconPath), base);
    style->setParent(dock); // a widget does not own the style it is given
    dock->setStyle(style);
}

} // namespace

Widget::Widget(QWidget *parent) : QMainWindow(parent), ui(new Ui::Widget)
{
    initImageResources();
    ui->setupUi(this);
    model = MeterModels::dcOrAc();
    version = QStringLiteral(METERDESK_VERSION);
    initObj();
    initWidget();
    initSelf();
    initStateDisplay();
    initConnec();
    initRecordFiles();
    restoreSettings();
    // Once the window is up and the event loop runs.
    QTimer::singleShot(0, this, &Widget::offerJournalRecovery);
}

Widget::~Widget()
{
    meter->close();
    journal->remove(); // the program ends normally
    // The window is destroyed when the process ends; deleting what it made without a parent
    // keeps every other window's life (tests make many) from leaking them.
    delete meter;
    delete device;
    delete dataModel;
    delete ui;
}

void Widget::initObj()
{
    // The facade, the meter connection and the record model live as long as the process.
    device = new Portivo;
    device->setZarnikVID(zarnikVid);
    device->setZarnikPID(zarnikPid);
    device->setTamrixVID(tamrixVid);
    device->setTamrixPID(tamrixPid);
    device->setBaudrate(meterBaudrate);
    device->setReadTimeout(bridgeTimeout);
    device->setWriteTimeout(bridgeTimeout);

    meter = new MyDmm(device);
    meter->setModel(model);

    columns = {{tr("No."), 1},   {tr("Date/Time"), 3}, {tr("Function"), 3},
               {tr("Range"), 2}, {tr("Value"), 2},     {tr("Unit"), 2}};
    dataModel = new DataModel(columns);
    journal = new RecordJournal(RecordJournal::defaultPath(), this);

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
    remoteActionGroup = new QActionGroup(this);
    for (const auto &[action, code] : remoteActions) {
        action->setData(int(code));
        remoteActionGroup->addAction(action);
    }
    connect(remoteActionGroup, &QActionGroup::triggered, this, &Widget::slotActionGroupTriggered);
}

void Widget::initConnec()
{
    connect(meter, &Dmm::opened, this, &Widget::slotDmmOpened);
    connect(meter, &Dmm::closed, this, &Widget::slotDmmClosed);
    connect(meter, &Dmm::message, this, &Widget::slotMessage);
    connect(meter, &Dmm::display, this, &Widget::slotDmmDisplay);
    connect(meter, &MyDmm::tableBReply, this, [this] { status->showAcdcHint(); });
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
    ui->tv->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->tv->setModel(dataModel);
    int widths[] = {50, 130, 60, 50, 60, 50};
    // Wider fonts than the ones these widths were chosen for would cut the time off the stamp,
    // and the longer function names ("Short-Circuit", "AC+DC: AC") need more than 60.
    const int textMargin = ui->tv->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    const auto widthOf = [this, textMargin](const QString &text) {
        return ui->tv->fontMetrics().horizontalAdvance(text) + 2 * textMargin + 2;
    };
    widths[1] = qMax(widths[1], widthOf(QStringLiteral("0000-00-00 00:00:00")));
    const ModeTables &tables = meter->modeTables();
    for (const QList<ModeEntry *> *table : {&tables.tableA(), &tables.tableB()}) {
        for (const ModeEntry *entry : *table) {
            const QString name = entry->functionCode() == FunctionCode::ACDC
                                     ? entry->name() + QStringLiteral(": AC")
                                     : entry->name();
            widths[2] = qMax(widths[2], widthOf(name));
        }
    }
    // A wider dock widens the last column instead of leaving a blank strip.
    header->setStretchLastSection(true);
    int allColumns = 0;
    for (int column = 0; column < int(std::size(widths)); ++column) {
        ui->tv->setColumnWidth(column, widths[column]);
        allColumns += widths[column];
    }
    // Wide enough for every column beside a vertical scroll bar, so that the dock shows the
    // whole row at first.
    const int frame = 2 * ui->tv->frameWidth();
    const int scrollBar = ui->tv->verticalScrollBar()->sizeHint().width();
    ui->tv->setMinimumWidth(qMax(ui->tv->minimumWidth(), allColumns + frame + scrollBar));
    // The model has no row titles (the No. column counts the rows): the empty strip of the
    // row header would only push the last column out of sight.
    ui->tv->verticalHeader()->hide();
    ui->tv->installEventFilter(this);

    for (DMMChart *each : {ui->chart, ui->chart2}) {
        each->setLeftMargin(88);
        each->setBottomMargin(66);
        each->setYTitle(tr("Value"));
        each->setXTitle(tr("Date/Time"));
        each->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
        each->setDecimals(2);
    }
    ui->chart2->hide();
    chart = ui->chart;
    // The hover text of a point is made from the table row the record flow gave it.
    for (auto [target, rows] :
         {std::pair(ui->chart, &chartRows), std::pair(ui->chart2, &chart2Rows)}) {
        ChartLine *line = target->line(0);
        line->setLabelFormatter([this, line, rows = rows](const ChartPoint &point) {
            const std::size_t index = std::size_t(&point - &line->point(0));
            return index < rows->size() ? chartLabel((*rows)[index]) : QString();
        });
    }

    setModel(model);
}

void Widget::initSelf()
{
    setWindowIcon(QIcon(QStringLiteral(":image/velmor.ico")));

    resize(1000, 600);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->virtualGeometry();
        move((desktop.width() - width()) / 2, (desktop.height() - height()) / 2);
    }

    // No central widget: the docks share the whole window.
    delete takeCentralWidget();
    ui->centralWidget = nullptr;
    setDockNestingEnabled(true);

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
    if (!layoutRestored) {
        layoutRestored = true;
        restoreUI();
    }
    const QString v =
        (!appDisplayName.isEmpty() && !version.isEmpty()) ? QStringLiteral("v") : QString();
    setWindowTitle(QStringLiteral("%1 %2%3 ").arg(appDisplayName, v, version));
    // No application display name: Qt would append it to the title the window manager shows.
    QCoreApplication::setApplicationName(appDisplayName);
}

void Widget::closeEvent(QCloseEvent *event)
{
    // The pacing thread and the bridge stop before anything is written.
    meter->close();
    journal->remove();
    saveSettings();
    QMainWindow::closeEvent(event);
}

void Widget::restoreSettings()
{
    for (const OptionsFile::Entry &entry : OptionsFile::read()) {
        const QString &key = entry.key;
        if (key == QLatin1String("FixedLanguage"))
            fixedLanguage = entry.text.toInt() != 0;
        else if (key == QLatin1String("Language"))
            language = entry.text;
        else if (key == QLatin1String("Model"))
            setModel(entry.text);
        else if (key == QLatin1String("SamplePoints"))
            meter->setSamplePoints(entry.text.toInt());
        else if (key == QLatin1String("Infinite"))
            meter->setInfinite(entry.text.toInt() != 0);
        else if (key == QLatin1String("SampleRate"))
            meter->setSampleRate(entry.text.toInt());
        else if (key == QLatin1String("SkipRepeat"))
            meter->setSkipRepeat(entry.text.toInt() != 0);
        else if (key == QLatin1String("ShowMilliseconds"))
            setShowMilliseconds(entry.text.toInt() != 0);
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
    const QList<OptionsFile::Entry> entries = {
        {QStringLiteral("Geometry"), QString::fromLatin1(saveGeometry().toHex())},
        {QStringLiteral("State"), QString::fromLatin1(saveState(0).toHex())},
        {QStringLiteral("FixedLanguage"), flag(fixedLanguage)},
        {QStringLiteral("Language"), language},
        {QStringLiteral("Model"), model},
        {QStringLiteral("Version"), version},
        {QStringLiteral("SamplePoints"), QString::number(meter->samplePoints())},
        {QStringLiteral("Infinite"), flag(meter->isInfinite())},
        {QStringLiteral("SampleRate"), QString::number(meter->sampleRate())},
        {QStringLiteral("SkipRepeat"), flag(meter->skipRepeat())},
        {QStringLiteral("ShowMilliseconds"), flag(recordTimeMilliseconds())},
    };
    if (!OptionsFile::write(entries)) {
        QMessageBox box(QMessageBox::Warning, QString(), tr("Can not open file."), QMessageBox::Ok,
                        this);
        box.exec();
    }
}

void Widget::slotAction()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    if (action == ui->actionConnect) {
        if (!meter->open())
            showOpenFailure();
    } else if (action == ui->actionDisconnect) {
        meter->close();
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
    const std::pair<quint16, quint16> bridges[] = {
        {device->getZarnikVID(), device->getZarnikPID()},
        {device->getTamrixVID(), device->getTamrixPID()}};
    for (const auto &[vid, pid] : bridges) {
        char paths[4][MP_HID_PATH_MAX];
        const size_t count = mp_hid_find_inaccessible(vid, pid, paths, std::size(paths));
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
    OptionDialog dialog(fixedLanguage, this);
    dialog.sbSamplePoints->setValue(meter->samplePoints());
    dialog.cbInfinite->setChecked(meter->isInfinite());
    dialog.sbSampleRate->setValue(meter->sampleRate());
    dialog.cbSkipRepeat->setChecked(meter->skipRepeat());
    dialog.sbSamplePoints->setEnabled(!meter->isInfinite());
    dialog.setLanguageIndex(language == QLatin1String("OTHER") ? 1 : 0);
    dialog.setModel(model);
    dialog.cbMilliseconds->setChecked(recordTimeMilliseconds());
    if (dialog.exec() != QDialog::Accepted)
        return;
    setShowMilliseconds(dialog.cbMilliseconds->isChecked());
    meter->setSampleRate(dialog.sbSampleRate->value());
    meter->setInfinite(dialog.cbInfinite->isChecked());
    meter->setSkipRepeat(dialog.cbSkipRepeat->isChecked());
    meter->setSamplePoints(dialog.sbSamplePoints->value());
    if (dialog.model() != model)
        setModel(dialog.model());
    refreshStatus();
    // Without the language row there is no choice to take over.
    if (fixedLanguage)
        return;
    const QString chosen =
        dialog.languageIndex() == 1 ? QStringLiteral("OTHER") : QStringLiteral("EN");
    if (chosen != language)
        language = chosen;
}

void Widget::slotDmmOpened()
{
    ui->actionConnect->setEnabled(false);
    ui->actionDisconnect->setEnabled(!ui->actionConnect->isEnabled());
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
    meter->signalReply();
}

void Widget::on_actionStart_triggered()
{
    ui->actionStart->setEnabled(false);
    ui->actionStop->setEnabled(true);
    recording = true;
    refreshStatus();
}

void Widget::on_actionStop_triggered()
{
    ui->actionStart->setEnabled(meter->isOpen());
    ui->actionStop->setEnabled(false);
    recording = false;
    refreshStatus();
}

void Widget::slotMessage(QString msg)
{
    Q_UNUSED(msg)
}

void Widget::slotActionGroupTriggered(QAction *action)
{
    meter->sendCommand(QByteArray(1, char(action->data().toInt() & 0xFF)));
}

void Widget::slotDmmDisplay(const DmmData *data)
{
    if (!data)
        return;
    // Ours until the table takes it; deleted when it is not recorded.
    std::unique_ptr<const DmmData> owned(data);
    showOnLcd(*data);
    status->clearHint();

    const ModeEntry *entry = data->modeEntry();
    const int function = entry ? entry->functionCode() : -1;
    const bool dual = function == FunctionCode::ACDC;
    ui->chart2->setVisible(dual);

    // In AC+DC the function text carries the AC/DC suffix; both halves are one function.
    const QString functionKey = dual ? entry->name() : data->functionText();
    if (functionKey != lastFunctionKey) {
        saveFinishedRun();
        tableImported = false;
        dataModel->clearRecords();
        journal->restart();
        clearChart(chart);
        if (dual)
            clearChart(ui->chart2);
        lastFunctionKey = functionKey;
        // The table is empty now; the new function's first reading belongs in it.
        lastValueText.clear();
    }

    // Paused, the limit reached or nothing to record: the status bar says which.
    if (recordingState() != WindowStatus::Recording::Recording) {
        refreshStatus();
        return;
    }
    if (meter->skipRepeat() && data->valueText() == lastValueText)
        return;

    lastValueText = data->valueText();
    auto *record = const_cast<DmmData *>(owned.release());
    const int row = dataModel->rowCount();
    // The view follows it only while it is at the bottom (initStateDisplay).
    dataModel->appendRecord(record);
    journal->append(*record);
    refreshStatus();

    chart->setPrefixScaling(FunctionCode::scalesByPrefix(function));
    if (dual) {
        ui->chart2->setPrefixScaling(false);
        addChartPoint(record->acdcText() == QLatin1String("AC") ? chart : ui->chart2, *record, row);
    } else {
        addChartPoint(chart, *record, row);
    }
}

void Widget::addChartPoint(DMMChart *target, const DmmData &data, int row)
{
    std::vector<int> &rows = target == ui->chart2 ? chart2Rows : chartRows;
    // Keeps one row per point even if the chart was cleared or fed elsewhere.
    const std::size_t count = std::size_t(target->line(0)->count());
    if (rows.size() > count)
        rows.clear();
    rows.resize(count, -1);
    rows.push_back(row);
    target->setCaption(chartCaption(data));
    // An overload is no value: the line breaks there instead of reaching full scale.
    target->addPoint(data.time(), data.overload() != 0 ? qQNaN() : data.value(), 0);
}

void Widget::clearChart(DMMChart *target)
{
    target->clear();
    target->setCaption(QString());
    std::vector<int> &rows = target == ui->chart2 ? chart2Rows : chartRows;
    rows.clear();
    rows.shrink_to_fit();
}

QString Widget::chartLabel(int row) const
{
    if (row < 0 || row >= dataModel->rowCount())
        return QString();
    const auto cell = [this, row](int column) {
        return dataModel->data(dataModel->index(row, column)).toString();
    };
    // Time stamp, function, value and unit as the table shows them.
    return QStringLiteral("%1: %2 %3%4").arg(cell(1), cell(2), cell(4), cell(5));
}
