#include "Startup.h"
#include "Widget.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QTranslator>

int main(int argc, char *argv[])
{
    auto *application = new QApplication(argc, argv);
    // Set before options.xml is looked for: the user's configuration folder is named after it.
    // No display name: Qt would append it to the window title on Linux.
    QCoreApplication::setApplicationName(appDisplayName);

    auto *translator = new QTranslator;
    installTranslation(readLanguageSetting(), translator, application);

    auto *window = new Widget;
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
