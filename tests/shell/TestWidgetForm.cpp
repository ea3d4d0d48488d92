// SPDX-License-Identifier: MIT
#include "DMMChart.h"
#include "DataModel.h"
#include "RecordView.h"
#include "ResourceIcon.h"
#include "Widget.h"
#include "iconned_dock_style.h"

#include <QAction>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QWidgetAction>
#include <QtTest>

#include <memory>

// Builds the main window afresh for each test and checks it against literal expectations: actions,
// toolbars, docks, charts, record table, LCD panel and image resources. QtTest calls init() before
// each test function or data row and cleanup() after it, so the tests share only m_window and a
// change made by one does not reach the next. The _data() slots fill tables whose rows the
// matching slot fetches one at a time. Many checks read properties of a window not yet shown;
// those that compare laid-out positions or painted pixels show it first and wait for exposure,
// since the layout is not settled before.
class TestWidgetForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // QtTest finds the table by name: a slot called X_data() supplies the rows for X(). Renaming
    // one without the other leaves the QFETCH calls of X() without data.
    void actions_data();
    void actions();
    void onlyTheFormsActions();
    void toolBars_data();
    void toolBars();
    void mainToolBarSpacerPushesTheRestToTheEnd();
    void toolBarsFormTwoRows();
    void docks_data();
    void docks();
    void docksSurroundNoCentralWidget();
    void docksShareExtraWidth();
    void dockTitlesHaveTheirOwnStyle_data();
    void dockTitlesHaveTheirOwnStyle();
    void windowSizeIconAndPosition();
    void menuAndStatusBarsStayEmpty();
    void chartsConfigured();
    void recordTable();
    void lcdPanelStartsEmpty();
    void imageResources_data();
    void imageResources();

private:
    // Searches the whole object tree under the window, not just direct children, and returns null
    // when no object has both this name and type T. Callers that use the result unchecked rely on
    // another check of the same object.
    template <typename T> T *child(const char *name) const
    {
        return m_window->findChild<T *>(QString::fromLatin1(name));
    }
    // Converts to one fixed format because a pixmap may store its pixels differently from a
    // decoded file; without it, equal pictures could compare as different.
    static QImage imageOf(const QIcon &icon, int size)
    {
        return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    }

    // Owns the window under test. It is set from init() to cleanup(), so pointers to its children
    // must not outlive a test.
    std::unique_ptr<Widget> m_window;
};

void TestWidgetForm::init()
{
    m_window = std::make_unique<Widget>();
}

// QtTest calls this after a failed check too, where QVERIFY or QCOMPARE has returned early, so the
// window is destroyed on that path as well.
void TestWidgetForm::cleanup()
{
    m_window.reset();
}

void TestWidgetForm::actions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("enabled");

    // An empty toolTip skips the direct comparison of the tip, while an empty icon is a demand of
    // its own: the action must then have no icon at all.
    const struct
    {
        const char *name, *text, *toolTip, *icon;
        bool checkable, enabled;
    } rows[] = {
        {"actionConnect", "Connect", "", "connect", false, true},
        {"actionDisconnect", "Disconnect", "", "disconnect", false, false},
        {"actionOption", "Options", "Options", "options", false, true},
        {"actionClose", "Close", "", "exit", false, true},
        {"actionLCD", "LCD", "", "number", true, true},
        {"actionRecord", "Record", "", "", true, true},
        {"actionChart", "Chart", "", "chart", true, true},
        {"actionAbout", "About", "About", "about", false, true},
        {"actionDocumentation", "Documentation", "", "documentation", false, true},
        {"actionDelete", "Delete", "", "delete", false, true},
        {"actionPrint", "Print", "", "print", false, true},
        {"actionExport", "Export", "", "save", false, true},
        {"actionStart", "Start", "", "play", false, false},
        {"actionStop", "Stop", "", "stop", false, false},
        {"actionManual", "Manual", "", "help", false, true},
        {"actionSaveImage", "Save", "", "picture", false, true},
        {"actionImport", "Import", "", "import", false, true},
        {"actionTest", "Test", "", "palette", false, true},
        {"actionTest1", "Test1", "", "", false, true},
        {"actionTest2", "Test2", "", "", false, true},
        {"actionRangeManual", "Manual", "", "manual", false, false},
        {"actionRangeAuto", "Auto", "", "auto", false, false},
        {"actionRel", "Rel", "Rel", "rel", false, false},
        {"actionHz", "Hz %", "", "freq", false, false},
        {"actionHold", "Hold", "", "hold", false, false},
        {"actionLight", "Light", "", "light", false, false},
        {"actionPeak", "PEAK Max/Min\n", "", "peak", false, false},
        {"actionExitPeak", "Exit PEAK Max/Min\n", "", "exit2", false, false},
        {"actionMaxMin", "Max/Min", "", "max", false, false},
        {"actionExitMaxMin", "Exit Max /Min\n", "", "exit3", false, false},
        {"actionSelect", "Select", "", "select", false, false},
        {"actionOpenRecordings", "Recordings", "Open the recordings folder", "folder", false, true},
    };
    for (const auto &row : rows) {
        // The action name doubles as the row tag, so a failure names the action. A short icon name
        // becomes a resource path, "connect" giving ":/image/connect.png", and an empty one stays
        // empty for actions() to test.
        QTest::newRow(row.name) << row.name << row.text << row.toolTip
                                << (*row.icon ? QString(":/image/%1.png").arg(row.icon) : QString())
                                << row.checkable << row.enabled;
    }
}

void TestWidgetForm::actions()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    QFETCH(QString, icon);
    QFETCH(bool, checkable);
    QFETCH(bool, enabled);

    // Only direct children count, so an action of the same name owned by a dock or a toolbar would
    // not satisfy the test.
    auto *action = m_window->findChild<QAction *>(name, Qt::FindDirectChildrenOnly);
    QVERIFY(action);
    QCOMPARE(action->text(), text);
    // Demands the exact tip, without a shortcut in brackets. A row may therefore give a toolTip
    // only for an action that has no shortcut, or this check and the one on the bracketed form
    // below would contradict each other.
    if (!toolTip.isEmpty())
        QCOMPARE(action->toolTip(), toolTip);
    QCOMPARE(action->isCheckable(), checkable);
    QVERIFY(!action->isChecked());
    QCOMPARE(action->isEnabled(), enabled);
    // With the model RX730F the peak actions are visible too.
    QVERIFY(action->isVisible());
    // An action missing from this map yields an empty string from value(), so the comparison also
    // proves that the other actions have no shortcut. The portable form keeps the expected texts
    // the same on all platforms.
    const QMap<QString, QString> shortcuts = {{"actionExport", "Ctrl+S"},
                                              {"actionPrint", "Ctrl+P"},
                                              {"actionManual", "F1"},
                                              {"actionClose", "Ctrl+Q"},
                                              {"actionDelete", "Del"}};
    QCOMPARE(action->shortcut().toString(QKeySequence::PortableText), shortcuts.value(name));
    // The tip names the shortcut, "Export (Ctrl+S)"; one without a shortcut has no brackets.
    const QString shortcut = action->shortcut().toString(QKeySequence::NativeText);
    // For actionExport the tip is built from the text "Export" and the shortcut in native
    // notation, as the user sees it. A mnemonic ampersand is taken out of the text first, because
    // tips do not show it.
    if (shortcut.isEmpty())
        QVERIFY2(!action->toolTip().endsWith(QLatin1Char(')')), qPrintable(action->toolTip()));
    else
        QCOMPARE(
            action->toolTip(),
            QStringLiteral("%1 (%2)").arg(
                toolTip.isEmpty() ? QString(text).remove(QLatin1Char('&')) : toolTip, shortcut));
    QVERIFY(action->menu() == nullptr);

    if (icon.isEmpty()) {
        QVERIFY(action->icon().isNull());
    } else {
        // The expected picture is decoded straight from the resource and the icon is asked for at
        // that file's width, so that no scaling blurs the comparison. The null check comes first
        // to report a missing file by its path.
        const QImage file = QImage(icon).convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(!file.isNull(), qPrintable(icon));
        QCOMPARE(imageOf(action->icon(), file.width()), file);
    }
}

void TestWidgetForm::onlyTheFormsActions()
{
    // Every action of the window is one of the form's, each with its own name.
    QSet<QString> names;
    // The toggle actions that docks and toolbars create belong to those widgets, so the search
    // among direct children leaves them out of the count.
    for (QAction *action : m_window->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly))
        names.insert(action->objectName());
    // The set holds distinct names, so two actions sharing a name count once. Adding or removing a
    // named action of the window means changing this number.
    QCOMPARE(names.size(), 33);
    QVERIFY(names.contains("actionConnect"));
    QVERIFY(names.contains("actionLimits"));
    QVERIFY(names.contains("actionSelect"));
}

void TestWidgetForm::toolBars_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QSize>("iconSize");
    QTest::addColumn<int>("buttonStyle");
    QTest::addColumn<bool>("movable");
    QTest::addColumn<bool>("floatable");

    // The empty string stands for an action without an object name. Here it is at index 2, the
    // place where mainToolBarSpacerPushesTheRestToTheEnd() expects the spacer.
    QTest::newRow("mainToolBar") << "mainToolBar"
                                 << QStringList{"actionConnect", "actionDisconnect", "",
                                                "actionOption",  "actionManual",     "actionClose"}
                                 << QSize(16, 16) << int(Qt::ToolButtonTextUnderIcon) << true
                                 << true;
    QTest::newRow("CommandToolBar")
        << "CommandToolBar"
        << QStringList{"actionSelect",   "actionRangeManual", "actionRangeAuto", "actionRel",
                       "actionHz",       "actionHold",        "actionLight",     "actionPeak",
                       "actionExitPeak", "actionMaxMin",      "actionExitMaxMin"}
        << QSize(16, 16) << int(Qt::ToolButtonTextUnderIcon) << true << true;
    QTest::newRow("tbChart") << "tbChart" << QStringList{"actionDelete", "actionSaveImage"}
                             << QSize(32, 16) << int(Qt::ToolButtonIconOnly) << false << false;
    QTest::newRow("tbRecord")
        << "tbRecord" << QStringList{"actionStart",  "actionStop",           "",
                                     "actionDelete", "actionPrint",          "actionExport",
                                     "actionImport", "actionOpenRecordings", "actionStatistics",
                                     "actionLimits"}
        << QSize(32, 16) << int(Qt::ToolButtonIconOnly) << false << false;
}

void TestWidgetForm::toolBars()
{
    QFETCH(QString, name);
    QFETCH(QStringList, actions);
    QFETCH(QSize, iconSize);
    QFETCH(int, buttonStyle);
    QFETCH(bool, movable);
    QFETCH(bool, floatable);

    // Unlike the lookup in actions(), this one is recursive, so a toolbar is found wherever it
    // sits, inside a dock or directly in the window.
    auto *bar = m_window->findChild<QToolBar *>(name);
    QVERIFY(bar);
    QStringList placed;
    for (QAction *action : bar->actions())
        placed << action->objectName();
    // Compares whole lists, so a missing, additional or reordered action fails, not just a wrong
    // name.
    QCOMPARE(placed, actions);
    QCOMPARE(bar->iconSize(), iconSize);
    QCOMPARE(int(bar->toolButtonStyle()), buttonStyle);
    QCOMPARE(bar->isMovable(), movable);
    QCOMPARE(bar->isFloatable(), floatable);
}

void TestWidgetForm::mainToolBarSpacerPushesTheRestToTheEnd()
{
    auto *bar = child<QToolBar>("mainToolBar");
    // value() returns null when the bar has fewer than three actions, and the cast then gives null
    // too, so the test fails cleanly instead of reading past the end.
    auto *spacerAction = qobject_cast<QWidgetAction *>(bar->actions().value(2));
    QVERIFY(spacerAction);
    QWidget *spacer = bar->widgetForAction(spacerAction);
    QVERIFY(spacer);
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);

    // The expanding spacer takes its width only when the toolbar is laid out, so the positions
    // below mean nothing until the window is exposed.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QWidget *disconnect = bar->widgetForAction(child<QAction>("actionDisconnect"));
    QWidget *options = bar->widgetForAction(child<QAction>("actionOption"));
    QWidget *close = bar->widgetForAction(child<QAction>("actionClose"));
    QVERIFY(disconnect && options && close);
    // Close sits at the far end, and a gap wider than a button lies before Options.
    QVERIFY(bar->width() - close->geometry().right() < 20);
    // Measures from the last pixel of Disconnect to the start of Options. On a bar 1000 pixels
    // wide the gap must exceed 500, which ordinary spacing between buttons cannot reach.
    QVERIFY(options->x() - disconnect->geometry().right() > bar->width() / 2);
}

void TestWidgetForm::toolBarsFormTwoRows()
{
    auto *mainBar = child<QToolBar>("mainToolBar");
    auto *commandBar = child<QToolBar>("CommandToolBar");
    QCOMPARE(m_window->toolBarArea(mainBar), Qt::TopToolBarArea);
    QCOMPARE(m_window->toolBarArea(commandBar), Qt::TopToolBarArea);
    // A break before the command bar starts the second row; without it both bars could share one
    // line in the top area.
    QVERIFY(m_window->toolBarBreak(commandBar));
    QCOMPARE(mainBar->windowTitle(), QString("Toolbar"));
    QCOMPARE(commandBar->windowTitle(), QString("Command"));

    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // bottom() is the last row of pixels inside the main bar, so a command bar directly beneath
    // it, starting one pixel further down, passes.
    QVERIFY(commandBar->y() >= mainBar->geometry().bottom());
    QCOMPARE(commandBar->x(), mainBar->x());
}

void TestWidgetForm::docks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("area");
    QTest::addColumn<QString>("contents");

    QTest::newRow("dwChart") << "dwChart"
                             << "Chart" << int(Qt::RightDockWidgetArea) << "dockWidgetContents_2";
    QTest::newRow("dwLCD") << "dwLCD"
                           << "LCD" << int(Qt::LeftDockWidgetArea) << "dockWidgetContents_3";
    QTest::newRow("dwRecord") << "dwRecord"
                              << "Record" << int(Qt::LeftDockWidgetArea) << "dockWidgetContents_4";
}

void TestWidgetForm::docks()
{
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(int, area);
    QFETCH(QString, contents);

    auto *dock = m_window->findChild<QDockWidget *>(name);
    QVERIFY(dock);
    QCOMPARE(dock->windowTitle(), title);
    QCOMPARE(int(m_window->dockWidgetArea(dock)), area);
    QVERIFY(dock->widget());
    QCOMPARE(dock->widget()->objectName(), contents);
    // An exact comparison, so an additional feature such as a vertical title bar fails just as a
    // missing one does.
    QCOMPARE(dock->features(), QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                                   QDockWidget::DockWidgetFloatable);
}

void TestWidgetForm::docksSurroundNoCentralWidget()
{
    // With no central widget the docks divide the whole area among themselves. The next check also
    // rules out a leftover widget of that name elsewhere in the tree.
    QVERIFY(m_window->centralWidget() == nullptr);
    QVERIFY(!child<QWidget>("centralWidget"));
    QVERIFY(m_window->isDockNestingEnabled());

    auto *lcd = child<QDockWidget>("dwLCD");
    QCOMPARE(lcd->minimumSize(), QSize(450, 199));
    QCOMPARE(lcd->contextMenuPolicy(), Qt::NoContextMenu);
    QCOMPARE(imageOf(lcd->windowIcon(), 32), imageOf(child<QAction>("actionLCD")->icon(), 32));

    auto *lcdContents = child<QWidget>("dockWidgetContents_3");
    // The fixed vertical policy, with a height between 180 and 200, keeps the LCD contents from
    // taking up spare height.
    QCOMPARE(lcdContents->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(lcdContents->minimumSize(), QSize(450, 180));
    QCOMPARE(lcdContents->maximumHeight(), 200);

    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // All three docks are docked in the same window, so their rectangles share one coordinate
    // system. Together the checks below describe LCD above Record in the left column, with Chart
    // to the right of both.
    const QRect lcdRect = lcd->geometry();
    const QRect recordRect = child<QDockWidget>("dwRecord")->geometry();
    const QRect chartRect = child<QDockWidget>("dwChart")->geometry();
    QVERIFY(recordRect.top() > lcdRect.bottom());
    QCOMPARE(recordRect.left(), lcdRect.left());
    QVERIFY(chartRect.left() > lcdRect.right());
    QVERIFY(chartRect.left() > recordRect.right());
}

void TestWidgetForm::docksShareExtraWidth()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto *lcd = child<QDockWidget>("dwLCD");
    auto *record = child<QDockWidget>("dwRecord");
    auto *chart = child<QDockWidget>("dwChart");
    auto *panel = child<QLineEdit>("lcdPrimary");
    // These sizes have to be taken after exposure and before the resize, as they are the baseline
    // for the comparisons that follow.
    const int lcdWidth = lcd->width();
    const int chartWidth = chart->width();
    const QRect panelRect = panel->geometry();

    constexpr int extra = 600;
    m_window->resize(m_window->width() + extra, m_window->height());
    // The new widths may arrive only after further events, so the QTRY macros keep processing
    // events and retrying until the condition holds or the timeout ends. Reading the widths at
    // once could see the old layout.
    QTRY_VERIFY(chart->width() > chartWidth);
    QTRY_COMPARE(record->width(), lcd->width());
    // Neither column takes it all; the narrower one gets more, towards equal widths.
    const QString widths = QStringLiteral("%1 and %2 before, %3 and %4 after")
                               .arg(lcdWidth)
                               .arg(chartWidth)
                               .arg(lcd->width())
                               .arg(chart->width());
    QVERIFY2(lcd->width() > lcdWidth && chart->width() > chartWidth, qPrintable(widths));
    // Say the columns start at 450 and 540, a gap of 90. Ending at 790 and 800 narrows it to 10
    // and passes; sharing in proportion, about 723 and 867, widens it to 144 and fails. The
    // comparison is strict, so the starting widths must differ.
    QVERIFY2(std::abs(lcd->width() - chart->width()) < std::abs(lcdWidth - chartWidth),
             qPrintable(widths));
    // The LCD panel keeps its place and size; the room goes beside it.
    QCOMPARE(panel->geometry(), panelRect);
}

void TestWidgetForm::dockTitlesHaveTheirOwnStyle_data()
{
    QTest::addColumn<QString>("dock");
    QTest::addColumn<QString>("icon");
    QTest::newRow("dwLCD") << "dwLCD"
                           << ":/image/number.png";
    QTest::newRow("dwRecord") << "dwRecord"
                              << ":/image/text.png";
    QTest::newRow("dwChart") << "dwChart"
                             << ":/image/quxian.png";
}

void TestWidgetForm::dockTitlesHaveTheirOwnStyle()
{
    QFETCH(QString, dock);
    QFETCH(QString, icon);

    auto *widget = m_window->findChild<QDockWidget *>(dock);
    // The cast gives null if the dock merely inherits the application's style, so the check after
    // it proves that a style was set on the dock itself.
    auto *style = qobject_cast<iconned_dock_style *>(widget->style());
    QVERIFY(style);
    // The application's style is neither adopted nor redirected by the dock's proxy.
    QVERIFY(style->baseStyle() != QApplication::style());
    // A QProxyStyle takes ownership of the style it is given and makes itself that style's proxy.
    // Wrapping the application's own style would send other widgets' drawing through the dock's
    // style and tie the shared style's lifetime to it.
    QVERIFY(QApplication::style()->parent() != style);
    QCOMPARE(QApplication::style()->proxy(), QApplication::style());

    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    const QImage grabbed = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The icon is expected two pixels smaller than the style's toolbar icon size, so a metric of
    // 24 gives a picture of 22 by 22.
    const int w = style->pixelMetric(QStyle::PM_ToolBarIconSize) - 2;
    const QImage expected =
        QIcon(icon).pixmap(w, w).toImage().convertToFormat(QImage::Format_ARGB32);
    // The icon's opaque pixels appear at the top-left corner of the dock.
    int matched = 0, opaque = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            // Translucent pixels are blended with the title background when painted, so only fully
            // opaque ones can be expected to survive unchanged.
            if (qAlpha(expected.pixel(x, y)) != 255)
                continue;
            ++opaque;
            if (grabbed.pixel(x, y) == expected.pixel(x, y))
                ++matched;
        }
    }
    // Guards against an empty success: if the icon could not be loaded, the loops would not run
    // and 0 would equal 0 below.
    QVERIFY(opaque > 0);
    QCOMPARE(matched, opaque);
}

void TestWidgetForm::windowSizeIconAndPosition()
{
    QCOMPARE(m_window->size(), QSize(1000, 600));
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    // The window is centred on the area spanned by all screens, not just the primary one. On a
    // single 1920 by 1080 screen the position is (460, 240).
    QCOMPARE(m_window->pos(), QPoint((desktop.width() - 1000) / 2, (desktop.height() - 600) / 2));
    QVERIFY(!m_window->windowIcon().isNull());
    QCOMPARE(m_window->windowTitle(), QString());
    QCOMPARE(m_window->objectName(), QString("Widget"));
    const QImage ico(":image/velmor.ico");
    QVERIFY(!ico.isNull());
    QCOMPARE(imageOf(m_window->windowIcon(), ico.width()),
             ico.convertToFormat(QImage::Format_ARGB32));
}

void TestWidgetForm::menuAndStatusBarsStayEmpty()
{
    // QMainWindow::menuBar() creates a bar when none is set, as statusBar() does, so the object
    // names are what show that these bars come from the form.
    QVERIFY(m_window->menuBar());
    QCOMPARE(m_window->menuBar()->objectName(), QString("menuBar"));
    QVERIFY(m_window->menuBar()->actions().isEmpty());
    QVERIFY(m_window->statusBar());
    QCOMPARE(m_window->statusBar()->objectName(), QString("statusBar"));
    QCOMPARE(m_window->statusBar()->currentMessage(), QString());
}

void TestWidgetForm::chartsConfigured()
{
    auto *chart = child<DMMChart>("chart");
    auto *chart2 = child<DMMChart>("chart2");
    QVERIFY(chart && chart2);
    for (DMMChart *each : {chart, chart2}) {
        QCOMPARE(each->leftMargin(), 88);
        QCOMPARE(each->bottomMargin(), 66);
        QCOMPARE(each->yTitle(), QString("Value"));
        QCOMPARE(each->xTitle(), QString("Date/Time"));
        QCOMPARE(each->frameStyle(), int(QFrame::StyledPanel | QFrame::Plain));
        QCOMPARE(each->decimals(), 2);
        QCOMPARE(each->parentWidget()->objectName(), QString("dockWidgetContents_2"));
    }
    // The window is not shown in this test, so isVisible() would be false for both charts.
    // isHidden() still tells the chart that was hidden explicitly from the one that will appear
    // with its parent.
    QVERIFY(!chart->isHidden());
    QVERIFY(chart2->isHidden());
}

void TestWidgetForm::recordTable()
{
    auto *tv = child<RecordView>("tv");
    QVERIFY(tv);
    // 400 is the sum of the six column widths listed below: 50 + 130 + 60 + 50 + 60 + 50.
    QVERIFY(tv->minimumWidth() >= 400);
    QCOMPARE(tv->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(tv->horizontalHeader()->defaultAlignment(), Qt::Alignment(Qt::AlignCenter));
    QVERIFY(!tv->horizontalHeader()->sectionsClickable());

    auto *model = qobject_cast<DataModel *>(tv->model());
    QVERIFY(model);
    QCOMPARE(model->columnCount(), 6);
    const QStringList titles = {"No.", "Date/Time", "Function", "Range", "Value", "Unit"};
    const int widths[] = {50, 130, 60, 50, 60, 50};
    for (int column = 0; column < 6; ++column) {
        QCOMPARE(model->headerData(column, Qt::Horizontal).toString(), titles.at(column));
        // As wide as given, or wider where a font needs more for the texts.
        QVERIFY2(tv->columnWidth(column) >= widths[column], qPrintable(titles.at(column)));
    }
    // Room left and right of a cell's text, taken from the style rather than fixed. A focus margin
    // of 2 gives 2 * (2 + 1) = 6 pixels.
    const int textMargins = 2 * (tv->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    const auto fits = [&](int column, const QString &text) {
        return tv->columnWidth(column) >= tv->fontMetrics().horizontalAdvance(text) + textMargins;
    };
    // Eight digits of row numbers, a value with its sign and the longest units.
    QVERIFY(fits(0, QStringLiteral("12345678")));
    QVERIFY(fits(4, QStringLiteral("-1234.56")));
    // The unit names are written in ASCII and "Ohm" is replaced by the Greek capital omega, so
    // "MOhm" is measured as the two characters the column has to hold.
    for (const char *unit : {"MOhm", "kHz", "mV", "nF"}) {
        const QString text = QString::fromUtf8(unit).replace(QLatin1String("Ohm"), QChar(0x3A9));
        QVERIFY2(fits(5, text), unit);
    }
    // The longest function names fit whole.
    for (const char *name : {"Short-Circuit", "Temperature", "Duty Cycle", "AC+DC: AC"})
        QVERIFY2(tv->columnWidth(2) >= tv->fontMetrics().horizontalAdvance(name) + textMargins,
                 name);
    // At its smallest the table still shows every column whole, beside a vertical scroll bar.
    int columns = 0;
    for (int column = 0; column < 6; ++column)
        columns += tv->columnWidth(column);
    // Counts the frame on both sides and the scroll bar's hinted width, so that a long list, which
    // brings up the vertical scroll bar, does not cut off the last column.
    QVERIFY(tv->minimumWidth() >=
            columns + 2 * tv->frameWidth() + tv->verticalScrollBar()->sizeHint().width());
    // The time stamp column is 130 wide, or wider when the font needs more for a whole stamp.
    const int stamp = tv->fontMetrics().horizontalAdvance("2024-03-01 10:15:30");
    QVERIFY(tv->columnWidth(1) >= 130);
    QVERIFY(tv->columnWidth(1) >=
            stamp + 2 * (tv->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1));
    // Caps the column so it does not grow without need. A stamp 90 pixels wide allows at most 130,
    // which with the lower bound means exactly 130; one of 120 allows up to 150.
    QVERIFY(tv->columnWidth(1) <= qMax(130, stamp + 30));
}

void TestWidgetForm::lcdPanelStartsEmpty()
{
    auto *primary = child<QLineEdit>("lcdPrimary");
    QVERIFY(primary);
    QVERIFY(primary->text().isEmpty());
    QVERIFY(primary->isReadOnly());
    QVERIFY(primary->hasFrame());
    QCOMPARE(primary->alignment(), Qt::Alignment(Qt::AlignCenter));
    QCOMPARE(primary->font().pointSize(), 33);
    QCOMPARE(primary->font().weight(), 75);
    // The width can vary only between 200 and 230, which limits how far the field can stretch when
    // its dock gets wider.
    QCOMPARE(primary->minimumSize(), QSize(200, 50));
    QCOMPARE(primary->maximumWidth(), 230);
    QCOMPARE(primary->layoutDirection(), Qt::LeftToRight);

    const QStringList labels = {
        "lcdFlagTop1",    "lcdFlagTop2",    "lcdFlagTop3",    "lcdLeftFlag1",
        "lcdLeftFlag2",   "lcdLeftFlag3",   "lcdLeftFlag4",   "lcdUnit1",
        "lcdUnit2",       "lcdFlagBottom1", "lcdFlagBottom2", "lcdFlagBottom3",
        "lcdFlagBottom4", "lcdFlagBottom5", "lblUnit",        "label"};
    // The name goes into the failure message because the loop runs within one test, where a bare
    // failure would not tell which label was wrong.
    for (const QString &name : labels) {
        auto *label = m_window->findChild<QLabel *>(name);
        QVERIFY2(label, qPrintable(name));
        QVERIFY2(label->text().isEmpty(), qPrintable(name));
    }
    for (const char *bold : {"lcdLeftFlag2", "lcdLeftFlag4"})
        QCOMPARE(child<QLabel>(bold)->font().weight(), 75);
    // The mask drops other alignment flags a label may carry, so only left and vertically centred
    // are demanded.
    for (const char *left : {"lcdLeftFlag1", "lcdLeftFlag2", "lcdLeftFlag3", "lcdLeftFlag4"})
        QCOMPARE(child<QLabel>(left)->alignment() & (Qt::AlignLeft | Qt::AlignVCenter),
                 Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));

    auto *battery = child<QLabel>("lcdFlagTop1");
    QVERIFY(battery->isHidden());
    // A null pixmap has size 0 by 0, so this also proves that the picture is already set while the
    // label is hidden. The label passes the empty text check above because a QLabel holds either
    // text or a pixmap.
    QCOMPARE(battery->pixmap(Qt::ReturnByValue).size(), QSize(16, 16));
}

void TestWidgetForm::imageResources_data()
{
    QTest::addColumn<QString>("path");
    // The list goes beyond the icons named in actions_data(): "text" and "quxian", for instance,
    // are the pictures expected in the Record and Chart dock titles.
    const char *names[] = {"connect", "disconnect",    "options", "exit",   "number",    "chart",
                           "about",   "documentation", "delete",  "print",  "save",      "play",
                           "stop",    "help",          "picture", "import", "palette",   "manual",
                           "auto",    "rel",           "freq",    "hold",   "light",     "peak",
                           "exit2",   "max",           "exit3",   "select", "xudianchi", "sc",
                           "diode2",  "text",          "quxian"};
    for (const char *name : names)
        QTest::newRow(name) << QString(":/image/%1.png").arg(name);
    QTest::newRow("window icon") << QString(":image/velmor.ico");
}

void TestWidgetForm::imageResources()
{
    QFETCH(QString, path);
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QVERIFY(image.width() >= 16 && image.width() == image.height());
    // A picture, not a blank square: some pixels are opaque and some are not.
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 128;
    // More pixels than one row must be opaque, but not all of them. For a 16 by 16 picture that
    // means from 17 to 255.
    QVERIFY(opaque > image.width());
    QVERIFY(opaque < image.width() * image.height());

    // The undecoded pixels the window's icons are made of are the picture's, at both sizes.
    const QString suffix = path.mid(path.lastIndexOf('.'));
    for (const QString &file : {path, QString(path).replace(suffix, "@2x" + suffix)}) {
        const QString raw = QString(file)
                                .replace(QRegularExpression("^:/?image/"), ":/pixels/")
                                .replace(suffix, ".argb");
        QVERIFY2(QFile::exists(raw), qPrintable(raw));
        // An image loaded from an "@2x" file can carry a device pixel ratio of 2. Setting both
        // sides to 1 and to one format leaves only dimensions and pixels to compare; the parameter
        // is a copy, so the source image keeps its ratio.
        const auto pixels = [](QImage image) {
            image.setDevicePixelRatio(1.0);
            return image.convertToFormat(QImage::Format_ARGB32);
        };
        QCOMPARE(pixels(readResourceImage(file)), pixels(QImage(file)));
    }
}

// Supplies main() with a QApplication, which widgets need before they can be created, and runs the
// test slots. The moc output is included after it because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(TestWidgetForm)
#include "TestWidgetForm.moc"
