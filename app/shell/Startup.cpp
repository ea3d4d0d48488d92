#include "Startup.h"

#include "OptionsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTranslator>

const QString appDisplayName = QStringLiteral("Velmor QM-5807");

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
    const QStringList folders = {QDir::currentPath(), QCoreApplication::applicationDirPath(),
                                 QStringLiteral(METERDESK_DATADIR)};
    for (const QString &folder : folders) {
        const QString path = QDir(folder).filePath(name);
        if (QFileInfo(path).isFile())
            return path;
    }
    return name;
}

bool installTranslation(const QString &language, QTranslator *translator,
                        QCoreApplication *application)
{
    if (language != QLatin1String("OTHER"))
        return false;
    // Installed even when loading fails: it then translates nothing.
    translator->load(findDataFile(QStringLiteral("OTHER.qm")));
    application->installTranslator(translator);
    return true;
}
