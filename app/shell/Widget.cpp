#include "Widget.h"
#include "ui_Widget.h"

#include "DMMChart.h"
#include "DataModel.h"
#include "DmmData.h"
#include "ModeEntry.h"
#include "iconned_dock_style.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QStyleFactory>

#include <iterator>

// Outside any namespace, as Q_INIT_RESOURCE requires; the images live in this static library.
static void initImageResources()
{
    Q_INIT_RESOURCE(images);
}

namespace {

// Function codes of the mode table that the LCD panel treats specially.
constexpr int shortCircuitFunction = 7;
constexpr int diodeFunction = 8;
constexpr int ncvFunction = 20;

QPixmap lcdIcon(const QString &path)
{
    return QPixmap(path).scaled(16, 16, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// The dock gets a style object of its own: a proxy adopts its base style, and adopting the
// style the dock shares with the whole application would hand that one over to the proxy.
void giveTitleIcon(QDockWidget *dock, const QString &iconPath)
{
    QStyle *base = QStyleFactory::create(dock->style()->objectName());
    dock->setStyle(new iconned_dock_style(QIcon(iconPath), base));
}

} // namespace

Widget::Widget(QWidget *parent) : QMainWindow(parent), ui(new Ui::Widget)
{
    initImageResources();
    ui->setupUi(this);
    model = QStringLiteral("RX730F");
    version = QStringLiteral("2.02");
    initObj();
    initWidget();
    initSelf();
}

Widget::~Widget()
{
    delete ui;
}

void Widget::initObj()
{
    columns = {{tr("No."), 1},   {tr("Date/Time"), 3}, {tr("Function"), 3},
               {tr("Range"), 2}, {tr("Value"), 2},     {tr("Unit"), 2}};
    // Lives as long as the process, like the other long-lived objects of the window.
    dataModel = new DataModel(columns);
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
    // Wider fonts than the ones these widths were chosen for would cut the time off the stamp.
    const int textMargin = ui->tv->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    const int stampWidth =
        ui->tv->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) +
        2 * textMargin + 2;
    widths[1] = qMax(widths[1], stampWidth);
    for (int column = 0; column < int(std::size(widths)); ++column)
        ui->tv->setColumnWidth(column, widths[column]);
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

    // Peak modes exist only on the models without a B in their name.
    const bool hasPeak = !model.contains(QLatin1Char('B'));
    ui->actionPeak->setVisible(hasPeak);
    ui->actionExitPeak->setVisible(hasPeak);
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
    if (function == shortCircuitFunction)
        functionIcon = lcdIcon(QStringLiteral(":/image/sc.png"));
    else if (function == diodeFunction)
        functionIcon = lcdIcon(QStringLiteral(":/image/diode2.png"));
    ui->lcdFlagTop2->setPixmap(functionIcon);

    // These functions have no range to choose automatically.
    const bool noAuto = data.manualRange() || function == shortCircuitFunction ||
                        function == diodeFunction || function == ncvFunction;
    ui->lcdFlagBottom1->setText(noAuto ? QString() : QStringLiteral("AUTO"));

    ui->lcdFlagTop1->setVisible(data.batteryLow());
    ui->lcdLeftFlag3->setText(data.acdcText());
}
