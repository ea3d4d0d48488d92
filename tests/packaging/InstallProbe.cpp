// SPDX-License-Identifier: MIT
// A generic Qt plug-in for the package test. Loaded into the installed meterdesk through
// QT_QPA_GENERIC_PLUGINS=installprobe, it waits for the main window, prints the texts that
// show which translations were found, presses Manual, prints the text of the box that comes up
// (offscreen, no program can take the PDF, so the box names the file found), and closes the
// window as the user would, so that the settings are written. One "key<TAB>value" line each on
// standard error; the program itself is not changed.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGenericPlugin>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

void print(const char *key, const QString &value)
{
    std::fprintf(stderr, "%s\t%s\n", key, value.toUtf8().constData());
    std::fflush(stderr);
}

class Probe : public QObject
{
public:
    Probe()
    {
        connect(&m_poll, &QTimer::timeout, this, &Probe::step);
        m_poll.start(50);
        // A program that never shows its window fails the test instead of hanging it.
        QTimer::singleShot(30000, [] {
            print("timeout", QStringLiteral("no main window"));
            std::_Exit(3);
        });
    }

private:
    void step()
    {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            print("box", box->text());
            box->buttons().value(0)->click();
            return;
        }
        if (!m_window) {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *window = qobject_cast<QMainWindow *>(widget);
                    window && window->isVisible())
                    m_window = window;
            }
            if (!m_window)
                return;
            auto *connect = m_window->findChild<QAction *>(QStringLiteral("actionConnect"));
            print("title", m_window->windowTitle());
            print("desktop", QGuiApplication::desktopFileName());
            print("connect", connect ? connect->text() : QString());
            print("qt", QCoreApplication::translate("QPrintPreviewDialog", "Print Preview"));
            // The box it may raise is answered by a later step.
            QTimer::singleShot(0, m_window, [this] {
                if (auto *manual = m_window->findChild<QAction *>(QStringLiteral("actionManual")))
                    manual->trigger();
                print("closing", QString());
                m_window->close();
            });
        }
    }

    QTimer m_poll;
    QPointer<QMainWindow> m_window;
};

} // namespace

class InstallProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "InstallProbe.json")
public:
    QObject *create(const QString &, const QString &) override { return new Probe; }
};

#include "InstallProbe.moc"
