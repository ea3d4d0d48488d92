// SPDX-License-Identifier: MIT
#include "OptionsFile.h"

#include "AppFolders.h"
#include "ReadFile.h"
#include "ReplaceFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cerrno>
#include <functional>

namespace OptionsFile {

namespace {
const QString fileName = QStringLiteral("options.xml");
const QString rootName = QStringLiteral("options");
} // namespace

// The first match wins and is decided anew at each call. The path from the environment is returned
// without a look at the disk, so a file missing there simply reads as empty.
QString location()
{
    const QString injected = qEnvironmentVariable("METERDESK_OPTIONS");
    if (!injected.isEmpty())
        return injected;
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + fileName;
    if (AppFolders::isUsersOwnFile(beside))
        return beside;
    return AppFolders::configFolder() + QLatin1Char('/') + fileName;
}

int sampleRate(const QString &text)
{
    constexpr int defaultRate = 1000;
    constexpr int longestRate = 24 * 3600 * 1000;
    bool ok = false;
    const int rate = text.toInt(&ok);
    if (ok && rate >= 0 && rate <= longestRate)
        return rate;
    // toInt fails alike on a word and on a number too large for it; only the word counts as 0.
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    if (!ok && !number.match(text.trimmed()).hasMatch())
        return 0;
    qWarning("options.xml: SampleRate \"%s\" is out of range (0 to %d ms); using %d",
             qPrintable(text), longestRate, defaultRate);
    return defaultRate;
}

QList<Entry> read(const QString &path)
{
    QList<Entry> entries;
    const QFileInfo info(path);
    if (info.exists() && (!info.isFile() || info.size() > maxSize)) {
        // Three readers at start-up; one warning is enough.
        static QString warned;
        if (warned != path)
            qWarning("%s is not a settings file of at most 1 MB; the defaults are used",
                     qPrintable(QDir::toNativeSeparators(path)));
        warned = path;
        return entries;
    }
    // Checked again on what is opened: a FIFO put there since would block the start.
    QFile file;
    if (!openRegularFile(file, path))
        return entries;
    QXmlStreamReader xml(&file);
    QString key;
    QMap<QString, QString> attributes;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (xml.name() != rootName) {
                key = xml.name().toString();
                attributes.clear();
                for (const QXmlStreamAttribute &attribute : xml.attributes())
                    attributes.insert(attribute.name().toString(), attribute.value().toString());
            }
            break;
        case QXmlStreamReader::EndElement:
            // An element that ends without text: only its attributes say something.
            if (!key.isEmpty() && xml.name() == key) {
                if (!attributes.isEmpty())
                    entries.append({key, QString(), attributes});
                key.clear();
            }
            break;
        case QXmlStreamReader::Characters:
            if (!xml.isWhitespace() && !key.isEmpty()) {
                entries.append({key, xml.text().toString(), attributes});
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
    QString refusal;
    if (!AppFolders::makePrivateFolder(QFileInfo(path).absolutePath(), &refusal)) {
        if (reason)
            *reason = refusal.isEmpty() ? qt_error_string(errno) : refusal;
        return false;
    }
    ReplaceFile file(path);
    file.setPrivate(true);
    if (file.open(QIODevice::WriteOnly)) {
        QXmlStreamWriter xml(&file);
        xml.setAutoFormatting(true);
        xml.writeStartDocument();
        xml.writeStartElement(rootName);
        const std::function<void(const Entry &)> writeEntry = [&](const Entry &entry) {
            xml.writeStartElement(entry.key);
            for (auto attribute = entry.attributes.cbegin(); attribute != entry.attributes.cend();
                 ++attribute)
                xml.writeAttribute(attribute.key(), attribute.value());
            // An empty element with attributes closes itself (<Limit function="DCV" .../>);
            // one without keeps the start and end tags it always had.
            if (!entry.text.isEmpty() || (entry.children.empty() && entry.attributes.isEmpty()))
                xml.writeCharacters(entry.text);
            for (const Entry &child : entry.children)
                writeEntry(child);
            xml.writeEndElement();
        };
        for (const Entry &entry : entries)
            writeEntry(entry);
        xml.writeEndElement();
        xml.writeEndDocument();
        // A failed write fails the commit too, whatever the writer made of it.
        if (file.commit())
            return true;
    }
    if (reason)
        *reason = file.errorString();
    return false;
}

} // namespace OptionsFile
