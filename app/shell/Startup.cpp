// SPDX-License-Identifier: MIT
#include "Startup.h"

#include "OptionsFile.h"
#include "SharedIconStyle.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

const QString appDisplayName = QStringLiteral("Velmor QM-5807");

void setApplicationAttributes()
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

void setApplicationStyle()
{
    QApplication::setStyle(new SharedIconStyle(QApplication::style()->objectName()));
}

QString readLanguageSetting()
{
    QString language;
    for (const OptionsFile::Entry &entry : OptionsFile::read()) {
        if (entry.key == QLatin1String("Language"))
            language = entry.text;
    }
    return language;
}

QString findDataFile(const QString &name)
{
    // The data folder as the installation lays it out relative to the program, so that any
    // prefix, DESTDIR or moved tree finds it.
    const QString programDir = QCoreApplication::applicationDirPath();
    const QString installed =
        QDir::cleanPath(programDir + QStringLiteral("/" METERDESK_DATADIR_FROM_BINDIR "/") + name);
    for (const QString &folder : {QDir::currentPath(), programDir}) {
        const QString path = QDir(folder).filePath(name);
        if (QFileInfo(path).isFile())
            return path;
    }
    return installed;
}

bool installTranslation(const QString &language, QTranslator *translator,
                        QCoreApplication *application, QTranslator *qtTranslator)
{
    if (language != QLatin1String("OTHER"))
        return false;
    // Installed even when loading fails: it then translates nothing.
    translator->load(findDataFile(QStringLiteral("OTHER.qm")));
    application->installTranslator(translator);
    // Qt's own dialogs (files, print preview) in the same language.
    if (qtTranslator && qtTranslator->load(QStringLiteral("qtbase_zh_CN"),
                                           QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        application->installTranslator(qtTranslator);
    return true;
}
