#include "Startup.h"
#include "Widget.h"

#include <QApplication>
#include <QTranslator>

int main(int argc, char *argv[])
{
    auto *application = new QApplication(argc, argv);
    // Set before options.xml is looked for: the user's configuration folder is named after it.
    QCoreApplication::setApplicationName(appDisplayName);
    QGuiApplication::setApplicationDisplayName(appDisplayName);

    auto *translator = new QTranslator;
    installTranslation(readLanguageSetting(), translator, application);

    auto *window = new Widget;
    window->show();
    const int exitCode = application->exec();

    delete window;
    delete translator;
    delete application;
    return exitCode;
}
