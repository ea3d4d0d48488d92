// SPDX-License-Identifier: MIT
// Starts meterdesk as its entry point does, plays a short script on the main window's actions
// and saves pictures of the window: for looking at the program without anyone at the screen.
//
//   meterdesk_snapshot STEP...
//     wait=MS          let the program run for MS milliseconds
//     until=TEXT       let it run until a line that print= would give for the window starts
//                      with TEXT ("statusConnection: Connected"), for at most a minute
//     ACTION           trigger the action of that object name (actionConnect, actionHold, ...)
//     grab=FILE.png    save a picture of the window
//     resize=WxH       resize the window
//     hide=NAME        hide the dock (or any widget) of that object name
//     choose=TEXT      in the dialog on top (the bridge choice, say), pick the first entry of a
//                      combo box that contains TEXT, then accept the dialog
//     answer=PATH      the next file dialog gets PATH typed in and accepted
//     grabdialog=FILE.png  save a picture of the dialog or message box on top
//     ok               press the default button of the dialog or message box on top
//     drag=NAME,X1,Y1,X2,Y2  drag with the left button over the widget of that object name (the
//                      chart: from upper left to lower right zooms)
//     hover=NAME,X,Y   move the mouse over the widget to X,Y (the chart's hover text)
//     print=NAME       print the texts of the widget of that object name and of its children
//                      (labels, buttons, line edits, a table's visible rows); print=status for
//                      the status bar
//     close            close the window (writes options.xml) and end
//
// The text of every message box that appears is printed too ("message: ...").
#include "RecordView.h"
#include "Startup.h"
#include "Widget.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <functional>

namespace {

// The dialog or message box in front: a modal one, or else any visible one.
QWidget *dialogOnTop()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    for (QWidget *each : QApplication::topLevelWidgets()) {
        if (each->isVisible() && (qobject_cast<QDialog *>(each)))
            return each;
    }
    return nullptr;
}

QString textLine(const QString &name, const QString &text)
{
    // One line each: a text's own line breaks would read as further fields.
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return name + QStringLiteral(": ") + flat.trimmed();
}

void printLine(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The rows of a table that are on the screen, one line each with its cells apart by tabs.
// For the record table and Qt's own.
template <typename View> void addVisibleRows(const View *view, QStringList &lines)
{
    const QAbstractItemModel *model = view->model();
    if (!model)
        return;
    const int first = view->rowAt(0);
    int last = view->rowAt(view->viewport()->height() - 1);
    if (last < 0)
        last = model->rowCount() - 1;
    for (int row = std::max(first, 0); first >= 0 && row <= last; ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells.append(model->index(row, column).data().toString());
        lines.append(textLine(QStringLiteral("%1 row %2").arg(view->objectName()).arg(row + 1),
                              cells.join(QLatin1Char('\t'))));
    }
}

// The visible texts of a widget and of its children, each under its object name.
QStringList texts(QWidget *top)
{
    QStringList lines;
    QList<QWidget *> widgets{top};
    widgets += top->findChildren<QWidget *>();
    for (QWidget *each : widgets) {
        if (!each->isVisible())
            continue;
        QString text;
        if (auto *label = qobject_cast<QLabel *>(each))
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(each))
            text = button->text();
        else if (auto *edit = qobject_cast<QLineEdit *>(each))
            text = edit->text();
        else if (auto *combo = qobject_cast<QComboBox *>(each))
            text = combo->currentText();
        else if (auto *bar = qobject_cast<QStatusBar *>(each))
            text = bar->currentMessage();
        else if (auto *table = qobject_cast<QTableView *>(each))
            addVisibleRows(table, lines);
        else if (auto *records = qobject_cast<RecordView *>(each))
            addVisibleRows(records, lines);
        if (!text.isEmpty())
            lines.append(textLine(each->objectName(), text));
    }
    return lines;
}

bool showsLine(QWidget *top, const QString &start)
{
    const QStringList lines = texts(top);
    return std::any_of(lines.begin(), lines.end(),
                       [&start](const QString &line) { return line.startsWith(start); });
}

void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// "NAME,1,2,3,4": the widget and the numbers after it.
QWidget *widgetAndNumbers(QWidget &window, const QString &argument, QList<int> &numbers)
{
    const QStringList parts = argument.split(QLatin1Char(','));
    for (const QString &part : parts.mid(1))
        numbers.append(part.toInt());
    return window.findChild<QWidget *>(parts.value(0));
}

} // namespace

int main(int argc, char *argv[])
{
    setApplicationAttributes();
    QApplication application(argc, argv);
    setApplicationStyle();
    QCoreApplication::setApplicationName(appDisplayName);
    QTranslator translator;
    QTranslator qtTranslator;
    installTranslation(readLanguageSetting(), &translator, &application, &qtTranslator);

    Widget window;
    window.show();

    // A file dialog runs its own event loop, so the answer waits for it on a timer.
    QString answer;
    QTimer answering;
    QObject::connect(&answering, &QTimer::timeout, &window, [&answer] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || answer.isEmpty())
            return;
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(answer);
        answer.clear();
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
    });
    answering.start(20);

    // Every message box once, as it appears.
    QList<QPointer<QMessageBox>> told;
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, &window, [&told] {
        for (QWidget *each : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(each);
            if (!box || !box->isVisible() || told.contains(box))
                continue;
            told.append(box);
            const QString more = box->informativeText();
            printLine(
                textLine(QStringLiteral("message"),
                         more.isEmpty() ? box->text() : box->text() + QLatin1Char(' ') + more));
        }
    });
    boxes.start(20);

    auto runStep = [&window, &answer](const QString &step) {
        if (step.startsWith(QLatin1String("answer="))) {
            answer = step.mid(7);
        } else if (step.startsWith(QLatin1String("grabdialog="))) {
            QWidget *dialog = dialogOnTop();
            if (!dialog || !dialog->grab().save(step.mid(11)))
                std::fprintf(stderr, "no dialog to save as %s\n", qPrintable(step.mid(11)));
        } else if (step == QLatin1String("ok")) {
            if (auto *box = qobject_cast<QMessageBox *>(dialogOnTop()))
                box->defaultButton() ? box->defaultButton()->click()
                                     : box->buttons().value(0)->click();
            else if (auto *dialog = qobject_cast<QDialog *>(dialogOnTop()))
                dialog->accept();
        } else if (step.startsWith(QLatin1String("grab="))) {
            const QString file = step.mid(5);
            std::printf("%s: %dx%d, title \"%s\"\n", qPrintable(file), window.width(),
                        window.height(), qPrintable(window.windowTitle()));
            if (!window.grab().save(file))
                std::fprintf(stderr, "cannot save %s\n", qPrintable(file));
        } else if (step.startsWith(QLatin1String("resize="))) {
            const QStringList size = step.mid(7).split(QLatin1Char('x'));
            window.resize(size.value(0).toInt(), size.value(1).toInt());
        } else if (step.startsWith(QLatin1String("hide="))) {
            if (auto *widget = window.findChild<QWidget *>(step.mid(5)))
                widget->hide();
        } else if (step.startsWith(QLatin1String("choose="))) {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                std::fprintf(stderr, "no dialog for %s\n", qPrintable(step));
                return;
            }
            for (QComboBox *box : dialog->findChildren<QComboBox *>()) {
                const int index = box->findText(step.mid(7), Qt::MatchContains);
                if (index >= 0) {
                    box->setCurrentIndex(index);
                    break;
                }
            }
            dialog->accept();
        } else if (step.startsWith(QLatin1String("drag=")) ||
                   step.startsWith(QLatin1String("hover="))) {
            QList<int> n;
            QWidget *widget = widgetAndNumbers(window, step.section(QLatin1Char('='), 1), n);
            const bool drag = step.startsWith(QLatin1String("drag="));
            if (!widget || n.size() < (drag ? 4 : 2)) {
                std::fprintf(stderr, "cannot do %s\n", qPrintable(step));
                return;
            }
            if (drag) {
                const QPoint from(n[0], n[1]);
                const QPoint to(n[2], n[3]);
                sendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton);
                sendMouse(widget, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
                sendMouse(widget, QEvent::MouseMove, to, Qt::LeftButton);
                sendMouse(widget, QEvent::MouseButtonRelease, to, Qt::NoButton);
            } else {
                sendMouse(widget, QEvent::MouseMove, QPoint(n[0], n[1]), Qt::NoButton);
            }
        } else if (step.startsWith(QLatin1String("print="))) {
            const QString name = step.mid(6);
            QWidget *widget = name == QLatin1String("status") ? window.statusBar()
                                                              : window.findChild<QWidget *>(name);
            if (widget) {
                for (const QString &line : texts(widget))
                    printLine(line);
            } else
                std::fprintf(stderr, "no widget %s\n", qPrintable(name));
        } else if (step == QLatin1String("close")) {
            window.close();
        } else if (auto *action = window.findChild<QAction *>(step)) {
            action->trigger();
        } else {
            std::fprintf(stderr, "no action %s\n", qPrintable(step));
        }
    };

    QStringList steps = application.arguments().mid(1);
    if (!steps.contains(QStringLiteral("close")))
        steps << QStringLiteral("close");
    // One step after the other: a step that waits decides when the next one runs.
    std::function<void()> runNext;
    QElapsedTimer waiting;
    auto next = [&runNext](int after) { QTimer::singleShot(after, runNext); };
    runNext = [&] {
        if (steps.isEmpty())
            return;
        const QString step = steps.first();
        if (step.startsWith(QLatin1String("wait="))) {
            steps.removeFirst();
            next(step.mid(5).toInt());
            return;
        }
        if (step.startsWith(QLatin1String("until="))) {
            if (!waiting.isValid())
                waiting.start();
            const bool shown = showsLine(&window, step.mid(6));
            if (!shown && waiting.elapsed() < 60000) {
                next(50);
                return;
            }
            if (!shown)
                std::fprintf(stderr, "gave up waiting for %s\n", qPrintable(step.mid(6)));
            waiting.invalidate();
            steps.removeFirst();
            next(50);
            return;
        }
        steps.removeFirst();
        // Before the step: one that opens a modal dialog returns only once it is closed.
        next(50);
        runStep(step);
    };
    next(300);
    return application.exec();
}
