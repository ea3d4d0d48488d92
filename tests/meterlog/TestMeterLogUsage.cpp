// SPDX-License-Identifier: MIT
// meterlog's --help, its man page as man shows it and the manual's part on it, read back from
// the built files and held against the one table they are made from.

#include "MeterLogUsage.h"
#include "ProgramRun.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QtTest>

namespace {

// An entry as a text shows it: its tag (the option's names and argument, a status number, a
// variable's name) and its text, blanks simplified.
struct Shown
{
    QString tag;
    QString text;
};
using Listing = QVector<Shown>;

struct Texts
{
    QStringList description; // paragraphs; the manual has prose of its own
    Listing options;
    Listing exitStatuses;
    Listing environment;
};

enum class Source
{
    Help,
    ManPage,
    Manual
};

QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

int indentOf(const QString &line)
{
    int indent = 0;
    while (indent < line.size() && line.at(indent) == QLatin1Char(' '))
        ++indent;
    return indent;
}

// The entries of a two-column layout: a tag at `tagIndent`, its text after two blanks or on
// the lines indented deeper.
Listing columns(const QStringList &lines, int tagIndent)
{
    static const QRegularExpression tagAndText(QStringLiteral("^(\\S+(?: \\S+)*)(?:  +(.*))?$"));
    Listing listing;
    for (const QString &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        if (indentOf(line) == tagIndent) {
            const QRegularExpressionMatch match = tagAndText.match(line.mid(tagIndent));
            listing.append({match.captured(1), match.captured(2)});
        } else if (!listing.isEmpty()) {
            listing.last().text += QLatin1Char(' ') + line.trimmed();
        }
    }
    for (Shown &shown : listing)
        shown.text = shown.text.simplified();
    return listing;
}

// The lines after the one that is `heading` up to the next blank one.
QStringList block(const QStringList &lines, const QString &heading)
{
    QStringList result;
    for (int i = lines.indexOf(heading) + 1; i > 0 && i < lines.size() && !lines.at(i).isEmpty();
         ++i)
        result.append(lines.at(i));
    return result;
}

Texts fromHelp(const QString &help)
{
    Texts texts;
    const QStringList lines = help.split(QLatin1Char('\n'));
    // Between the usage line and the options: paragraphs apart by blank lines.
    for (const QString &paragraph : help.section(QLatin1Char('\n'), 1)
                                        .section(QStringLiteral("\nOptions:\n"), 0, 0)
                                        .split(QStringLiteral("\n\n")))
        texts.description.append(paragraph.simplified());
    texts.options = columns(block(lines, QStringLiteral("Options:")), 2);
    for (Shown &option : texts.options)
        option.tag.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
    // One sentence: "Exit status: 0 done, 1 bad option, 2 ...".
    const QString statuses = help.section(QStringLiteral("\nExit status: "), 1)
                                 .section(QStringLiteral("\n\n"), 0, 0)
                                 .simplified();
    if (statuses.endsWith(QLatin1Char('.'))) {
        static const QRegularExpression nextStatus(QStringLiteral(", (?=\\d+ )"));
        for (const QString &status : statuses.chopped(1).split(nextStatus))
            texts.exitStatuses.append(
                {status.section(QLatin1Char(' '), 0, 0), status.section(QLatin1Char(' '), 1)});
    }
    texts.environment = columns(block(lines, QStringLiteral("Environment:")), 2);
    return texts;
}

// The man page as man shows it, with every warning on; one line per paragraph, so that the
// layout is all there is to parse; minus signs and hyphens both show as '-'.
ProgramRun shownManPage(const QString &page)
{
    return ProgramRun::of(QStringLiteral(GROFF_PATH),
                          {QStringLiteral("-man"), QStringLiteral("-Tutf8"), QStringLiteral("-ww"),
                           QStringLiteral("-P-cbou"), QStringLiteral("-rLL=5000n"), page},
                          QProcessEnvironment::systemEnvironment(), 30000);
}

Texts fromManPage(const QString &shown)
{
    Texts texts;
    QMap<QString, QStringList> sections;
    QString section;
    for (const QString &line : shown.split(QLatin1Char('\n'))) {
        if (!line.isEmpty() && !line.front().isSpace())
            section = line;
        else
            sections[section].append(line);
    }
    for (const QString &line : sections.value(QStringLiteral("DESCRIPTION"))) {
        if (!line.trimmed().isEmpty())
            texts.description.append(line.simplified());
    }
    // A tag at least as wide as the indent (7) has its text on the next line, from column 14;
    // a narrower one has it on the same line, from that column on.
    const auto entries = [&sections](const char *name) {
        const QStringList lines = sections.value(QLatin1String(name));
        Listing listing;
        for (int i = 0; i < lines.size(); ++i) {
            const QString &line = lines.at(i);
            if (indentOf(line) != 7)
                continue;
            const bool textBelow = i + 1 < lines.size() && indentOf(lines.at(i + 1)) == 14 &&
                                   !lines.at(i + 1).trimmed().isEmpty();
            if (textBelow)
                listing.append({line.trimmed(), lines.at(i + 1).simplified()});
            else
                listing.append({line.mid(7, 7).trimmed(), line.mid(14).simplified()});
        }
        return listing;
    };
    texts.options = entries("OPTIONS");
    texts.exitStatuses = entries("EXIT STATUS");
    texts.environment = entries("ENVIRONMENT");
    return texts;
}

QString cellText(const QTextTable *table, int row, int column)
{
    const QTextTableCell cell = table->cellAt(row, column);
    QTextCursor cursor = cell.firstCursorPosition();
    cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return cursor.selectedText().simplified();
}

// The manual's tables as the PDF shows them, through the Markdown reader that makes it.
Texts fromManual(const QString &markdown)
{
    Texts texts;
    QTextDocument document;
    document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    for (QTextFrame *frame : document.rootFrame()->childFrames()) {
        const auto *table = qobject_cast<QTextTable *>(frame);
        if (!table || table->columns() != 2 || cellText(table, 0, 1) != QLatin1String("Meaning"))
            continue;
        Listing *listing = nullptr;
        const QString heading = cellText(table, 0, 0);
        if (heading == QLatin1String("Option"))
            listing = &texts.options;
        else if (heading == QLatin1String("Status"))
            listing = &texts.exitStatuses;
        else if (heading == QLatin1String("Variable"))
            listing = &texts.environment;
        else
            continue;
        if (!listing->isEmpty()) {
            qWarning() << "a second table of" << heading;
            return Texts();
        }
        for (int row = 1; row < table->rows(); ++row)
            listing->append({cellText(table, row, 0), cellText(table, row, 1)});
    }
    return texts;
}

Listing expected(const QVector<UsageEntry> &entries)
{
    Listing listing;
    for (const UsageEntry &entry : entries)
        listing.append({entry.name, entry.meaning.simplified()});
    return listing;
}

Listing expectedOptions()
{
    Listing listing;
    for (const UsageOption &option : meterLogUsage().options) {
        QStringList names;
        for (const QString &name : option.names)
            names.append(QLatin1String(name.size() == 1 ? "-" : "--") + name);
        QString tag = names.join(QStringLiteral(", "));
        if (!option.valueName.isEmpty())
            tag += QLatin1Char(' ') + option.valueName;
        listing.append({tag, option.description.simplified()});
    }
    return listing;
}

// The first difference, or nothing.
QString difference(const Listing &shown, const Listing &table)
{
    for (int i = 0; i < std::max(shown.size(), table.size()); ++i) {
        const Shown none{QStringLiteral("(nothing)"), QString()};
        const Shown &a = i < shown.size() ? shown.at(i) : none;
        const Shown &b = i < table.size() ? table.at(i) : none;
        if (a.tag != b.tag || a.text != b.text)
            return QStringLiteral("entry %1 shows\n  %2: %3\nthe table has\n  %4: %5")
                .arg(i + 1)
                .arg(a.tag, a.text, b.tag, b.text);
    }
    return QString();
}

} // namespace

Q_DECLARE_METATYPE(Source)

class TestMeterLogUsage : public QObject
{
    Q_OBJECT
private slots:
    void agreesWithTheTable_data();
    void agreesWithTheTable();
};

void TestMeterLogUsage::agreesWithTheTable_data()
{
    QTest::addColumn<Source>("source");
    QTest::newRow("--help") << Source::Help;
    QTest::newRow("man page") << Source::ManPage;
    QTest::newRow("manual") << Source::Manual;
}

void TestMeterLogUsage::agreesWithTheTable()
{
    QFETCH(Source, source);

    Texts texts;
    switch (source) {
    case Source::Help: {
        const ProgramRun help =
            ProgramRun::of(QStringLiteral(METERLOG_PATH), {QStringLiteral("--help")},
                           QProcessEnvironment::systemEnvironment(), 30000);
        QCOMPARE(help.status, 0);
        texts = fromHelp(help.out);
        break;
    }
    case Source::ManPage: {
        const ProgramRun groff = shownManPage(QStringLiteral(METERLOG_MAN_PAGE));
        QCOMPARE(groff.status, 0);
        QVERIFY2(groff.errors.isEmpty(), qPrintable(groff.errors));
        texts = fromManPage(groff.out);
        break;
    }
    case Source::Manual: {
        const QString manual = readFile(QStringLiteral(MANUAL_MARKDOWN));
        QVERIFY(!manual.isEmpty());
        texts = fromManual(manual);
        break;
    }
    }

    const MeterLogUsage &usage = meterLogUsage();
    if (source != Source::Manual) {
        QStringList description = usage.description.split(QStringLiteral("\n\n"));
        for (QString &paragraph : description)
            paragraph = paragraph.simplified();
        QCOMPARE(texts.description, description);
    }
    const QString options = difference(texts.options, expectedOptions());
    QVERIFY2(options.isEmpty(), qPrintable(QStringLiteral("options: ") + options));
    const QString statuses = difference(texts.exitStatuses, expected(usage.exitStatuses));
    QVERIFY2(statuses.isEmpty(), qPrintable(QStringLiteral("exit statuses: ") + statuses));
    const QString environment = difference(texts.environment, expected(usage.environment));
    QVERIFY2(environment.isEmpty(), qPrintable(QStringLiteral("environment: ") + environment));
}

QTEST_MAIN(TestMeterLogUsage)
#include "TestMeterLogUsage.moc"
