// SPDX-License-Identifier: MIT
// mdpdf: turns a Markdown document into a PDF with Qt's own text layout.
//   mdpdf <input.md> <output.pdf> [title]

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextStream>
#include <QTextTable>

#include <cstdio>

namespace {

int fail(const QString &message)
{
    QTextStream(stderr) << "mdpdf: " << message << "\n";
    return 1;
}

// The Markdown import marks code with the platform's fixed font, which a display-less
// platform reports as a proportional one: give code a real monospace face.
void styleCode(QTextDocument &document)
{
    const QString markedFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    QTextCharFormat mono;
    mono.setFontFamily(QStringLiteral("DejaVu Sans Mono"));
    mono.setFontFixedPitch(true);

    QTextCursor cursor(&document);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().fontFamily() != markedFamily)
                continue;
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(mono);
        }
    }
}

// Tables as single rules with some room around the text.
void styleTables(QTextDocument &document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        QTextTable *table = cursor.currentTable();
        if (!table)
            continue;
        QTextTableFormat format = table->format();
        if (format.borderCollapse())
            continue;
        format.setBorderCollapse(true);
        format.setBorder(1);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderBrush(QColor(120, 120, 120));
        format.setCellPadding(3);
        format.setCellSpacing(0);
        table->setFormat(format);
    }
}

// Qt stamps the document with the time it was made, which makes every build's PDF different.
// With SOURCE_DATE_EPOCH set the stamp is that time instead; the writer ran in UTC, so both
// stamps have the same length and the offsets in the file stay right. False when the PDF holds
// no such stamp or the variable is not a time.
bool setCreationDate(QByteArray &pdf, const QByteArray &epoch)
{
    bool ok = false;
    const qint64 seconds = epoch.toLongLong(&ok);
    if (!ok || seconds < 0)
        return false;
    const QByteArray key = "/CreationDate (D:";
    const QByteArray stamp =
        QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString("yyyyMMddHHmmss'Z'").toLatin1();
    const int at = pdf.indexOf(key);
    if (at < 0 || pdf.indexOf(')', at) != at + key.size() + stamp.size())
        return false;
    pdf.replace(at + key.size(), stamp.size(), stamp);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Runs during the build, where there may be no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QByteArray sourceDate = qgetenv("SOURCE_DATE_EPOCH");
    if (!sourceDate.isEmpty())
        qputenv("TZ", "UTC");
    // The PDF engine writes its fonts in the order of a hash table; a fixed seed gives the same
    // file every time.
    qSetGlobalQHashSeed(0);
    QGuiApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3 || args.size() > 4)
        return fail(QStringLiteral("usage: mdpdf <input.md> <output.pdf> [title]"));

    QFile input(args.at(1));
    if (!input.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(args.at(1)));
    const QString markdown = QString::fromUtf8(input.readAll());

    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(300);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(20, 18, 20, 18), QPageLayout::Millimeter));
    writer.setTitle(args.size() > 3 ? args.at(3) : QFileInfo(args.at(1)).completeBaseName());
    writer.setCreator(QStringLiteral("MeterDesk mdpdf"));

    QTextDocument document;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    styleCode(document);
    styleTables(document);
    document.print(&writer);
    buffer.close();
    if (!sourceDate.isEmpty() && !setCreationDate(pdf, sourceDate))
        return fail(QStringLiteral("cannot date the PDF from SOURCE_DATE_EPOCH=%1")
                        .arg(QString::fromLatin1(sourceDate)));

    // Written next to the target and renamed at the end: an interrupted build leaves no
    // half-written manual behind.
    QSaveFile output(args.at(2));
    if (!output.open(QIODevice::WriteOnly) || output.write(pdf) != pdf.size() || !output.commit())
        return fail(QStringLiteral("cannot write %1").arg(args.at(2)));
    return 0;
}
