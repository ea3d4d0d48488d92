// SPDX-License-Identifier: MIT
#include "AppFolders.h"
#include "SignalCloser.h"
#include "Startup.h"
#include "Widget.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QTranslator>

int main(int argc, char *argv[])
{
    setApplicationAttributes();
    auto *application = new QApplication(argc, argv);
    setApplicationStyle();
    // Set before options.xml is looked for. No display name: Qt would append it to the window
    // title on Linux. The settings and data folders are "meterdesk".
    QCoreApplication::setApplicationName(appDisplayName);
    // The desktop entry's name: the desktop matches the window to its entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.meterdesk.MeterDesk"));
    AppFolders::moveOldFiles();

    auto *translator = new QTranslator;
    // Qt's own texts; a child of the application, gone with it.
    auto *qtTranslator = new QTranslator(application);
    installTranslation(readLanguageSetting(), translator, application, qtTranslator);

    auto *window = new Widget;
    // A logout, a shutdown or Ctrl+C closes the window as Close does. quit() also ends a
    // dialog's own loop, one that the close leaves open (the question about a left-over
    // journal at start, say).
    auto *signalCloser = new SignalCloser(application);
    QObject::connect(signalCloser, &SignalCloser::closeRequested, window, [window] {
        window->close();
        QCoreApplication::quit();
    });
    window->show();
    // METERDESK_CONNECT=1 connects and starts recording without a click (tests, demonstrations).
    if (qEnvironmentVariableIntValue("METERDESK_CONNECT")) {
        QTimer::singleShot(0, window, [window] {
            for (const char *name : {"actionConnect", "actionStart"}) {
                if (auto *action = window->findChild<QAction *>(QLatin1String(name)))
                    action->trigger();
            }
        });
    }
    const int exitCode = application->exec();

    delete window;
    delete translator;
    delete application;
    return exitCode;
}
