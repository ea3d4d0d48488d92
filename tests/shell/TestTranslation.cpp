// SPDX-License-Identifier: MIT
#include "ModeEntry.h"
#include "ModeTables.h"
#include "OptionDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QSet>
#include <QSpinBox>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

// One message of OTHER.ts.
struct TsMessage
{
    QString context;
    QString source;
    QString comment; // the disambiguation of texts that mean two things
    QString translation;
    QString type;
};

// The tests share two views of the same translation: the parsed messages of the .ts source and the
// loaded .qm file. initTestCase() fills both before any test runs, and when it fails QtTest skips
// the rest, so the tests may take both as present. They only read them, which keeps the tests
// independent of their order.
class TestTranslation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void knownTexts_data();
    void knownTexts();
    void manualRangeAndUserManualDiffer();
    void everyMessageIsFinished();
    void compiledFileMatchesItsSource();
    void dialogTextsComeFromTheirContext();
    void meterTextsAreNotTranslated();

private:
    QList<TsMessage> m_messages;
    // Queried directly through translate() and installed in the application by one test only, so
    // elsewhere tr() is not affected by it.
    QTranslator m_translator;
};

// Reads the text of <source> or <translation>, where a carriage return is a <byte value="xd"/>.
static QString readText(QXmlStreamReader &xml)
{
    QString text;
    // Copied before the loop, because name() is a view into the reader and changes with each
    // readNext(). The end tag of a nested <byte> does not match it, so only the element's own end
    // tag stops the loop.
    const QString element = xml.name().toString();
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isCharacters()) {
            text += xml.text();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("byte")) {
            bool ok = false;
            const QString value = xml.attributes().value(QLatin1String("value")).toString();
            // Drops the leading x and reads the rest as hexadecimal: "xd" gives "d", which is 13,
            // the carriage return. Text before and after the <byte> arrives as separate pieces and
            // is appended around it.
            text += QChar(value.mid(1).toUShort(&ok, 16));
            // A raised error makes atEnd() true, which ends this loop and the caller's;
            // initTestCase() then fails on hasError().
            if (!ok)
                xml.raiseError(QStringLiteral("bad byte value ") + value);
        } else if (xml.isEndElement() && xml.name() == element) {
            break;
        }
    }
    return text;
}

void TestTranslation::initTestCase()
{
    QFile file(QStringLiteral(OTHER_TS_FILE));
    QVERIFY2(file.open(QIODevice::ReadOnly), OTHER_TS_FILE);
    QXmlStreamReader xml(&file);
    QString context;
    TsMessage message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("name")) {
                // The name stands once, ahead of its messages, so it is kept across the loop and
                // given to each message until the next context replaces it.
                context = xml.readElementText();
            } else if (xml.name() == QLatin1String("message")) {
                // Starts from empty fields, so a message without a <comment> does not inherit that
                // of the message before it.
                message = TsMessage{context, {}, {}, {}, {}};
            } else if (xml.name() == QLatin1String("source")) {
                message.source = readText(xml);
            } else if (xml.name() == QLatin1String("comment")) {
                message.comment = readText(xml);
            } else if (xml.name() == QLatin1String("translation")) {
                // The attributes belong to the start tag, so they must be read before readText()
                // moves the reader on.
                message.type = xml.attributes().value(QLatin1String("type")).toString();
                message.translation = readText(xml);
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            m_messages.append(message);
        }
    }
    // The loop also ends on malformed XML, so without this check a file cut short would pass as a
    // shorter list.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // With an empty list the tests that loop over the messages would have nothing to check and
    // would pass.
    QVERIFY(m_messages.size() > 0);

    QVERIFY2(m_translator.load(QStringLiteral(OTHER_QM_FILE)), OTHER_QM_FILE);
}

void TestTranslation::knownTexts_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("translation");

    QTest::newRow("dialog title") << "OptionDialog"
                                  << "Options"
                                  << "选项";
    QTest::newRow("second language") << "OptionDialog"
                                     << "Chinese"
                                     << "中文";
    QTest::newRow("restart message") << "OptionDialog"
                                     << "Please restart application for translation to take effect."
                                     << "请重新启动应用程序以使翻译生效。";
    QTest::newRow("Connect") << "Widget"
                             << "Connect"
                             << "连接";
    QTest::newRow("text with a line feed") << "Widget"
                                           << "PEAK Max/Min\n"
                                           << "峰值 最大/最小\n";
    QTest::newRow("open failure") << "Widget"
                                  << "Failed to open device."
                                  << "打开设备失败。";
    QTest::newRow("selection dialog") << "DlgDeviceSelect"
                                      << "Device List"
                                      << "设备列表";
    // QPlatformTheme is a context of Qt itself: the standard buttons of message boxes get their
    // text through it, not through a class of the application.
    QTest::newRow("message box button") << "QPlatformTheme"
                                        << "OK"
                                        << "确定";
}

void TestTranslation::knownTexts()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, translation);
    // A text that is not found comes back as a null string, which differs from each expected
    // translation, so a missing entry fails here as a wrong one does.
    QCOMPARE(m_translator.translate(qPrintable(context), qPrintable(source)), translation);
}

void TestTranslation::manualRangeAndUserManualDiffer()
{
    // The range button and the help button share the English text "Manual".
    QCOMPARE(m_translator.translate("Widget", "Manual"), QStringLiteral("手动"));
    QCOMPARE(m_translator.translate("Widget", "Manual", "user manual"), QStringLiteral("手册"));
}

void TestTranslation::everyMessageIsFinished()
{
    for (const TsMessage &m : qAsConst(m_messages)) {
        const QString where = m.context + QLatin1String(": ") + m.source;
        // Only unfinished messages are refused by type. Vanished and obsolete ones pass this line
        // and must still satisfy the checks below.
        QVERIFY2(m.type != QLatin1String("unfinished"), qPrintable(where));
        QVERIFY2(!m.translation.isEmpty(), qPrintable(where));
        // Placeholders and a closing line feed carry over into the translation.
        for (int n = 1; n <= 9; ++n) {
            const QString placeholder = QLatin1Char('%') + QString::number(n);
            // Compares presence, not number or order: "%1 of %2" may become "%2 / %1", but a
            // translation that loses %2, or adds a %3 the source lacks, fails.
            QVERIFY2(m.source.contains(placeholder) == m.translation.contains(placeholder),
                     qPrintable(where));
        }
        QVERIFY2(m.source.endsWith('\n') == m.translation.endsWith('\n'), qPrintable(where));
    }
}

void TestTranslation::compiledFileMatchesItsSource()
{
    // A stale OTHER.qm, or one built from another file, fails here.
    int live = 0;
    for (const TsMessage &m : qAsConst(m_messages)) {
        const QByteArray comment = m.comment.toUtf8();
        // The lookup uses the same three keys the message was stored under. An empty comment is
        // passed as nullptr, meaning no disambiguation.
        const QString compiled =
            m_translator.translate(qPrintable(m.context), m.source.toUtf8().constData(),
                                   comment.isEmpty() ? nullptr : comment.constData());
        if (m.type == QLatin1String("vanished") || m.type == QLatin1String("obsolete")) {
            // Messages no longer in the program are left out when the .qm is made, so looking one
            // up must find nothing.
            QVERIFY2(compiled.isEmpty(), qPrintable(m.source));
        } else {
            QCOMPARE(compiled, m.translation);
            ++live;
        }
    }
    // If every message were vanished or obsolete, no translation would have been compared at all.
    QVERIFY(live > 0);
}

void TestTranslation::dialogTextsComeFromTheirContext()
{
    // Installed before the dialog is built, since its texts are looked up during construction. The
    // inner block destroys the dialog before the translator is removed again.
    QVERIFY(QCoreApplication::installTranslator(&m_translator));
    {
        OptionDialog dialog(false, nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("选项"));
        QCOMPARE(dialog.cbInfinite->text(), QStringLiteral("无限"));
        auto *language = dialog.findChild<QComboBox *>(QStringLiteral("cbbLanguage"));
        QVERIFY(language);
        QCOMPARE(language->itemText(1), QStringLiteral("中文"));
        // The unit suffix is not a text of the language.
        QCOMPARE(dialog.sbSampleRate->suffix(), QStringLiteral("mS"));
    }
    QVERIFY(QCoreApplication::removeTranslator(&m_translator));
}

void TestTranslation::meterTextsAreNotTranslated()
{
    // What the meter itself shows goes round tr(), so none of it may turn up as a source text.
    QSet<QString> meterTexts = {QStringLiteral("MAX"), QStringLiteral("MIN"),
                                QStringLiteral("P-MAX"), QStringLiteral("P-MIN"),
                                QStringLiteral("AUTO")};
    ModeTables tables;
    for (const QList<ModeEntry *> *table : {&tables.tableA(), &tables.tableB()}) {
        for (const ModeEntry *entry : *table) {
            meterTexts.insert(entry->name());
            // A unit is collected together with its prefix, as it would be read on the display:
            // prefix "m" and unit "V" give "mV". Entries without a unit add only their name.
            if (!entry->unit().isEmpty())
                meterTexts.insert(entry->prefix() + entry->unit());
        }
    }
    // Shows that the tables really delivered names; with empty tables the loop below would check
    // only the five fixed texts.
    QVERIFY(meterTexts.contains(QStringLiteral("DCV")));
    for (const TsMessage &m : qAsConst(m_messages))
        QVERIFY2(!meterTexts.contains(m.source), qPrintable(m.context + ": " + m.source));
}

// Needs a full QApplication, because one of the tests builds a dialog.
QTEST_MAIN(TestTranslation)
#include "TestTranslation.moc"
