// SPDX-License-Identifier: MIT
// meterlogdocs: fills meterlog's man page and the manual's part on it from the command line's
// table, so that neither can drift from what --help says.
//   meterlogdocs man <meterlog.1.in> <meterlog.1> <version>
//   meterlogdocs manual <manual.md> <manual.md out>

#include "MeterLogUsage.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>

namespace {

// The line in the manual that the section replaces.
const QString ManualPlace =
    QStringLiteral("<!-- meterlog's options, exit statuses and environment, from its table -->");

int fail(const QString &message)
{
    QTextStream(stderr) << "meterlogdocs: " << message << "\n";
    return 1;
}

// Text for a roff input line: every hyphen a minus sign, as options need, and no character
// that roff would take as a request or an escape.
QString roff(const QString &text)
{
    QString result;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            result += QStringLiteral("\\e");
        else if (c == QLatin1Char('-'))
            result += QStringLiteral("\\-");
        else if (c.unicode() > 0x7e)
            result += QStringLiteral("\\[u%1]").arg(
                QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        else
            result += c;
    }
    if (result.startsWith(QLatin1Char('.')) || result.startsWith(QLatin1Char('\'')))
        result.prepend(QStringLiteral("\\&"));
    return result;
}

// An option's name as it is typed.
QString withDashes(const QString &name)
{
    return QLatin1String(name.size() == 1 ? "-" : "--") + name;
}

QString roffOption(const UsageOption &option)
{
    QStringList names;
    for (const QString &name : option.names)
        names.append(QStringLiteral("\\fB%1\\fR").arg(roff(withDashes(name))));
    QString tag = names.join(QStringLiteral(", "));
    if (!option.valueName.isEmpty())
        tag += QStringLiteral(" \\fI%1\\fR").arg(roff(option.valueName));
    return QStringLiteral(".TP\n%1\n%2\n").arg(tag, roff(option.description));
}

QString roffEntries(const QVector<UsageEntry> &entries)
{
    QString result;
    for (const UsageEntry &entry : entries)
        result += QStringLiteral(".TP\n.B %1\n%2\n").arg(roff(entry.name), roff(entry.meaning));
    return result;
}

QString manPage(QString page, const QString &version)
{
    const MeterLogUsage &usage = meterLogUsage();
    QString options;
    for (const UsageOption &option : usage.options)
        options += roffOption(option);
    QStringList paragraphs;
    for (const QString &paragraph : usage.description.split(QStringLiteral("\n\n")))
        paragraphs.append(roff(paragraph));

    // Whole lines, so that a placeholder left in by mistake shows in the check below.
    page.replace(QStringLiteral("@VERSION@"), version);
    page.replace(QStringLiteral("@SUMMARY@\n"), roff(usage.summary) + QLatin1Char('\n'));
    page.replace(QStringLiteral("@DESCRIPTION@\n"),
                 paragraphs.join(QStringLiteral("\n.PP\n")) + QLatin1Char('\n'));
    page.replace(QStringLiteral("@OPTIONS@\n"), options);
    page.replace(QStringLiteral("@EXIT_STATUS@\n"), roffEntries(usage.exitStatuses));
    page.replace(QStringLiteral("@ENVIRONMENT@\n"), roffEntries(usage.environment));
    return page;
}

// Text for a Markdown table cell, shown as it is.
QString markdown(const QString &text)
{
    static const QRegularExpression special(QStringLiteral("([\\\\`*_\\[\\]<>|~&])"));
    return QString(text).replace(special, QStringLiteral("\\\\1"));
}

// A Markdown table of names, already in Markdown, and their meanings.
QString markdownTable(const QString &nameHeading, const QVector<UsageEntry> &entries)
{
    QString table = QStringLiteral("| %1 | Meaning |\n|---|---|\n").arg(nameHeading);
    for (const UsageEntry &entry : entries)
        table += QStringLiteral("| %1 | %2 |\n").arg(entry.name, markdown(entry.meaning));
    return table;
}

// Names as code, which takes no escapes: none of ours holds a '|' or a '`'.
QVector<UsageEntry> asCode(const QVector<UsageEntry> &entries)
{
    QVector<UsageEntry> result;
    for (const UsageEntry &entry : entries)
        result.append({QLatin1Char('`') + entry.name + QLatin1Char('`'), entry.meaning});
    return result;
}

QString manualSection()
{
    const MeterLogUsage &usage = meterLogUsage();
    QVector<UsageEntry> options;
    for (const UsageOption &option : usage.options) {
        QStringList names;
        for (const QString &name : option.names)
            names.append(QLatin1Char('`') + withDashes(name) + QLatin1Char('`'));
        QString tag = names.join(QStringLiteral(", "));
        if (!option.valueName.isEmpty())
            tag += QStringLiteral(" *%1*").arg(markdown(option.valueName));
        options.append({tag, option.description});
    }
    return QStringLiteral("### Options\n\n") + markdownTable(QStringLiteral("Option"), options) +
           QStringLiteral("\n### Exit status\n\n") +
           markdownTable(QStringLiteral("Status"), usage.exitStatuses) +
           QStringLiteral("\n### Environment\n\n") +
           markdownTable(QStringLiteral("Variable"), asCode(usage.environment));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const bool man = args.size() == 5 && args.at(1) == QLatin1String("man");
    const bool manual = args.size() == 4 && args.at(1) == QLatin1String("manual");
    if (!man && !manual)
        return fail(QStringLiteral("usage: meterlogdocs man <meterlog.1.in> <meterlog.1> "
                                   "<version> | manual <manual.md> <out.md>"));

    QFile input(args.at(2));
    if (!input.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(args.at(2), input.errorString()));
    QString text = QString::fromUtf8(input.readAll());
    if (man) {
        text = manPage(text, args.at(4));
        static const QRegularExpression placeholder(QStringLiteral("@[A-Z_]+@"));
        const QRegularExpressionMatch left = placeholder.match(text);
        if (left.hasMatch())
            return fail(QStringLiteral("%1 has %2 where no whole line of its own takes it")
                            .arg(args.at(2), left.captured()));
    } else {
        QStringList lines = text.split(QLatin1Char('\n'));
        const int at = lines.indexOf(ManualPlace);
        if (at < 0 || lines.lastIndexOf(ManualPlace) != at)
            return fail(
                QStringLiteral("%1 needs the line \"%2\" once").arg(args.at(2), ManualPlace));
        lines[at] = manualSection().chopped(1);
        text = lines.join(QLatin1Char('\n'));
    }

    // Renamed into place at the end: an interrupted build leaves no half-written page.
    QSaveFile output(args.at(3));
    const QByteArray bytes = text.toUtf8();
    if (!output.open(QIODevice::WriteOnly) || output.write(bytes) != bytes.size() ||
        !output.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(args.at(3), output.errorString()));
    return 0;
}
