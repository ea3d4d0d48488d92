// SPDX-License-Identifier: MIT
// Saves a picture of the options dialog, to look at its layout and its texts in a language.
// Usage: option_dialog_grab OUTPUT.png [TRANSLATION.qm]
#include "OptionDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QPixmap>
#include <QSpinBox>
#include <QTranslator>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2 || arguments.size() > 3) {
        std::fprintf(stderr, "usage: option_dialog_grab OUTPUT.png [TRANSLATION.qm]\n");
        return 2;
    }
    QTranslator translator;
    if (arguments.size() == 3) {
        if (!translator.load(arguments.at(2))) {
            std::fprintf(stderr, "cannot load %s\n", qPrintable(arguments.at(2)));
            return 1;
        }
        QCoreApplication::installTranslator(&translator);
    }

    // Filled as the main window fills it with the settings of a fresh start.
    OptionDialog dialog(false, nullptr);
    dialog.sbSamplePoints->setValue(1000);
    dialog.cbInfinite->setChecked(true);
    dialog.sbSampleRate->setValue(1000);
    dialog.cbSkipRepeat->setChecked(false);
    dialog.sbSamplePoints->setEnabled(false);
    dialog.setLanguageIndex(arguments.size() == 3 ? 1 : 0);
    dialog.show();
    QCoreApplication::processEvents();
    if (!dialog.grab().save(arguments.at(1))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    std::printf("%s: %dx%d, title \"%s\"\n", qPrintable(arguments.at(1)), dialog.width(),
                dialog.height(), qPrintable(dialog.windowTitle()));
    return 0;
}
