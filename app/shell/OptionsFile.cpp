#include "OptionsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace OptionsFile {

namespace {
const QString fileName = QStringLiteral("options.xml");
const QString rootName = QStringLiteral("options");
} // namespace

QString location()
{
    const QString injected = qEnvironmentVariable("METERDESK_OPTIONS");
    if (!injected.isEmpty())
        return injected;
    // An installed program's directory belongs to root; every close would fail there.
    const QString programDir = QCoreApplication::applicationDirPath();
    if (QFileInfo(programDir).isWritable())
        return programDir + QLatin1Char('/') + fileName;
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QLatin1Char('/') +
           fileName;
}

QList<Entry> read(const QString &path)
{
    QList<Entry> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    QXmlStreamReader xml(&file);
    QString key;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (xml.name() != rootName)
                key = xml.name().toString();
            break;
        case QXmlStreamReader::Characters:
            if (!xml.isWhitespace() && !key.isEmpty()) {
                entries.append({key, xml.text().toString()});
                key.clear();
            }
            break;
        default:
            break;
        }
    }
    return entries;
}

bool write(const QList<Entry> &entries, const QString &path, QString *reason)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    const auto fail = [&file, reason] {
        if (reason)
            *reason = file.errorString();
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail();
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(rootName);
    for (const Entry &entry : entries)
        xml.writeTextElement(entry.key, entry.text);
    xml.writeEndElement();
    xml.writeEndDocument();
    if (xml.hasError() || !file.commit())
        return fail();
    return true;
}

} // namespace OptionsFile
