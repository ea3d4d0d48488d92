// SPDX-License-Identifier: MIT
// Starts meterdesk as its entry point does, plays a short script on the main window's actions
// and saves pictures of the window: for looking at the program without anyone at the screen.
//
//   meterdesk_snapshot STEP...
//     wait=MS          let the program run for MS milliseconds
//     ACTION           trigger the action of that object name (actionConnect, actionHold, ...)
//     grab=FILE.png    save a picture of the window
//     resize=WxH       resize the window
//     hide=NAME        hide the dock (or any widget) of that object name
//     choose=TEXT      in the dialog on top (the bridge choice, say), pick the first entry of a
//                      combo box that contains TEXT, then accept the dialog
//     answer=PATH      the next file dialog gets PATH typed in and accepted
//     grabdialog=FILE.png  save a picture of the dialog or message box on top
//     ok               press the default button of the dialog or message box on top
//     close            close the window (writes options.xml) and end
#include "Startup.h"
#include "Widget.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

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

} // namespace

#include <cstdio>

int main(int argc, char *argv[])
{
    setApplicationAttributes();
    QApplication application(argc, argv);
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

    QStringList steps = application.arguments().mid(1);
    if (!steps.contains(QStringLiteral("close")))
        steps << QStringLiteral("close");
    int at = 300;
    for (const QString &step : steps) {
        if (step.startsWith(QLatin1String("wait="))) {
            at += step.mid(5).toInt();
            continue;
        }
        QTimer::singleShot(at, &window, [&window, &answer, step] {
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
            } else if (step == QLatin1String("close")) {
                window.close();
            } else if (auto *action = window.findChild<QAction *>(step)) {
                action->trigger();
            } else {
                std::fprintf(stderr, "no action %s\n", qPrintable(step));
            }
        });
        at += 50;
    }
    return application.exec();
}
