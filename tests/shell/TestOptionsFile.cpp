// SPDX-License-Identifier: MIT
#include "AnalysisColumns.h"
#include "FileSizeLimit.h"
#include "FullFileSystem.h"
#include "MeterLink.h"
#include "MyDmm.h"
#include "OptionDialog.h"
#include "OptionsFile.h"
#include "RecordFormat.h"
#include "Startup.h"
#include "Widget.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QMessageBox>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

#include <cerrno>
#include <memory>

// options.xml: what the readers take from all kinds of files, what the writer leaves behind,
// and the translation chosen by it.
class TestOptionsFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void restoreSettings_data();
    void restoreSettings();
    void sampleRate_data();
    void sampleRate();
    void modelIsReadBack_data();
    void modelIsReadBack();
    void familiesAreReadBack_data();
    void familiesAreReadBack();
    void limitsAreReadBack_data();
    void limitsAreReadBack();
    void readLanguage_data();
    void readLanguage();
    void geometry_data();
    void geometry();
    void roundTrip();
    void laterShowKeepsTheCurrentLayout();
    void booleansWrittenBackAsZeroOrOne();
    void showMilliseconds_data();
    void showMilliseconds();
    void failedWriteWarnsAndStillCloses_data();
    void reconnect_data();
    void reconnect();
    void failedWriteWarnsAndStillCloses();
    void acceptedOptionsOutliveACrash_data();
    void acceptedOptionsOutliveACrash();
    void translation_data();
    void translation();

private:
    void writeFile(const QByteArray &content) const;
    // Runs the window's close sequence, answering a message box that may come up; returns
    // the box's text, empty when none came.
    QString closeAnsweringBox(Widget *window, QMessageBox::Icon *icon = nullptr) const;

    // Made anew for each data row, so no options.xml of an earlier row is left to be read.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

namespace {

const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Puts the declaration and the root element around the body. The body goes in unescaped, so a row
// can hold broken XML as well.
QByteArray options(const QByteArray &body)
{
    return declaration + "<options>" + body + "</options>\n";
}

// Global because a Qt message handler is a plain function with no place for a context of its own.
QStringList warnings;

// Collects warnings and drops the other messages; while it is installed nothing is printed.
void keepWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        warnings << message;
}

} // namespace

void TestOptionsFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("options.xml"));
    // Points the program at the file of this row. It has to be set before a test builds its
    // Widget, which has the settings from the file as soon as it is constructed.
    qputenv("METERDESK_OPTIONS", m_path.toLocal8Bit());
}

void TestOptionsFile::cleanup()
{
    // Deletes the folder with all that the test and the window wrote into it.
    m_dir.reset();
}

void TestOptionsFile::writeFile(const QByteArray &content) const
{
    // WriteOnly empties an existing file first. The file is closed when the function returns, so a
    // window built next reads the whole content.
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// close() does not return while a message box is up, so the answer is queued beforehand and runs
// in the event loop of the box. Without a box the lambda leaves the text alone, and the null
// string returned compares equal to QString().
QString TestOptionsFile::closeAnsweringBox(Widget *window, QMessageBox::Icon *icon) const
{
    QString text;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Text and icon are taken before the click, which ends the box.
        text = box->text();
        if (icon)
            *icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    window->close();
    return text;
}

void TestOptionsFile::restoreSettings_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<bool>("fixedLanguage");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("samplePoints");
    QTest::addColumn<bool>("infinite");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<bool>("skipRepeat");

    // These are the defaults the other rows fall back to for what they leave out: language free
    // and empty, 1000 points, infinite, 1000 ms, repeats not skipped.
    QTest::newRow("missing file") << QByteArray() << false << "" << 1000 << true << 1000 << false;
    QTest::newRow("all settings")
        << options("<FixedLanguage>1</FixedLanguage><Language>OTHER</Language>"
                   "<Model>X</Model><Version>9</Version><SamplePoints>50</SamplePoints>"
                   "<Infinite>0</Infinite><SampleRate>200</SampleRate>"
                   "<SkipRepeat>1</SkipRepeat>")
        << true << "OTHER" << 50 << false << 200 << true;
    QTest::newRow("OTHER with blanks is kept as it is")
        << options("<Language> OTHER </Language>") << false << " OTHER " << 1000 << true << 1000
        << false;
    // An element that is present but not a number gives 0, not the default of 1000 that a missing
    // element leaves.
    QTest::newRow("abc counts as 0")
        << options("<SamplePoints>abc</SamplePoints>") << false << "" << 0 << true << 1000 << false;
    // Not clamped to the nearest limit: -100 gives 1000 and not 0.
    QTest::newRow("SampleRate out of range is the default")
        << options("<SampleRate>-100</SampleRate>") << false << "" << 1000 << true << 1000 << false;
    QTest::newRow("FixedLanguage 2 is true") << options("<FixedLanguage>2</FixedLanguage>") << true
                                             << "" << 1000 << true << 1000 << false;
    // The depth of an element does not matter, nor does the name of its parents.
    QTest::newRow("nested element counts")
        << options("<Other><Deeper><SampleRate>250</SampleRate></Deeper></Other>") << false << ""
        << 1000 << true << 250 << false;
    QTest::newRow("root of another name")
        << (declaration + "<settings><SkipRepeat>1</SkipRepeat></settings>") << false << "" << 1000
        << true << 1000 << true;
    // The comment and the empty <b/> split the text. What counts is the first piece, so the
    // results are "EN" and 7, not "ENOTHER" or 78.
    QTest::newRow("only the first text after a start tag")
        << options("<Language>EN<!-- note -->OTHER</Language><SamplePoints>7<b/>8</SamplePoints>")
        << false << "EN" << 7 << true << 1000 << false;
    // "stray" and "loose" follow end tags, so they belong to no setting and must not overwrite the
    // ones before them.
    QTest::newRow("text outside elements is ignored")
        << options("<Infinite>0</Infinite>stray<SampleRate>5</SampleRate>loose") << false << ""
        << 1000 << false << 5 << false;
    QTest::newRow("a later element overrides")
        << options("<SampleRate>5</SampleRate><SampleRate>6</SampleRate>") << false << "" << 1000
        << true << 6 << false;
    // 42 and the 0 for Infinite stand before the malformed "<<&&" and are kept. SkipRepeat and
    // SampleRate come after it and stay at false and 1000.
    QTest::newRow("truncated garbage keeps what came before")
        << (declaration + "<options><SamplePoints>42</SamplePoints><Infinite>0</Infinite>"
                          "<<&& \x01\x02<SkipRepeat>1</SkipRepeat><SampleRate>9</Sampl")
        << false << "" << 42 << false << 1000 << false;
    QTest::newRow("not XML at all")
        << QByteArray("\x7f\x45\x4c\x46 binary") << false << "" << 1000 << true << 1000 << false;
    // QByteArray("") is empty but not null, so this row writes a file of zero bytes, while the
    // first row writes none.
    QTest::newRow("empty file") << QByteArray("") << false << "" << 1000 << true << 1000 << false;
}

void TestOptionsFile::restoreSettings()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, fixedLanguage);
    QFETCH(QString, language);
    QFETCH(int, samplePoints);
    QFETCH(bool, infinite);
    QFETCH(int, sampleRate);
    QFETCH(bool, skipRepeat);

    // isEmpty() here would turn the row with the empty file into a second missing one.
    if (!content.isNull())
        writeFile(content);
    // Checked straight after construction: the settings must be there without the window being
    // shown.
    Widget window;
    QCOMPARE(window.m_fixedLanguage, fixedLanguage);
    QCOMPARE(window.m_language, language);
    QCOMPARE(window.m_meter->samplePoints(), samplePoints);
    QCOMPARE(window.m_meter->isInfinite(), infinite);
    QCOMPARE(window.m_meter->sampleRate(), sampleRate);
    QCOMPARE(window.m_meter->skipRepeat(), skipRepeat);
}

void TestOptionsFile::sampleRate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("warned");

    QTest::newRow("500") << "500" << 500 << false;
    QTest::newRow("0: every reply") << "0" << 0 << false;
    // A day is 24 * 60 * 60 * 1000 = 86400000 ms, and the limit itself is still allowed. One more,
    // as in the row further down, falls back to 1000.
    QTest::newRow("a day") << "86400000" << 86400000 << false;
    QTest::newRow("blanks around") << " 250 " << 250 << false;
    QTest::newRow("negative") << "-100" << 1000 << true;
    QTest::newRow("above a day") << "86400001" << 1000 << true;
    // A conversion to int fails for this as it does for "abc", but it is a number and out of
    // range: the default and a warning, not 0.
    QTest::newRow("too large for an int") << "99999999999999999999" << 1000 << true;
    QTest::newRow("too small for an int") << "-99999999999999999999" << 1000 << true;
    // No number at all is taken as 0, which lies in the range, so there is no warning.
    QTest::newRow("a word counts as 0") << "abc" << 0 << false;
    QTest::newRow("digits then a word count as 0") << "12abc" << 0 << false;
    QTest::newRow("empty counts as 0") << "" << 0 << false;
}

void TestOptionsFile::sampleRate()
{
    QFETCH(QString, text);
    QFETCH(int, rate);
    QFETCH(bool, warned);

    warnings.clear();
    // Installed around the one call and put back before the first check. A failed QCOMPARE leaves
    // the function at once and would otherwise leave the handler in place, swallowing later
    // messages.
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    const int result = OptionsFile::sampleRate(text);
    qInstallMessageHandler(previous);
    QCOMPARE(result, rate);
    // The warning quotes the text as it stood in the file, so "-100" appears with its sign and not
    // as a converted number.
    const QStringList expected{"options.xml: SampleRate \"" + text +
                               "\" is out of range (0 to 86400000 ms); using 1000"};
    QCOMPARE(warnings, warned ? expected : QStringList());
}

void TestOptionsFile::modelIsReadBack_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<QString>("model");
    // Whether table B is current right after the start, before a reply has arrived.
    QTest::addColumn<bool>("tableB");
    // Whether the two peak actions are offered.
    QTest::addColumn<bool>("peak");

    // New settings find the family, reading with table A until a reply tells.
    QTest::newRow("missing file") << QByteArray() << "Automatic" << false << true;
    // Treated like a missing element. On closing, the file gets "Automatic" and not another empty
    // element.
    QTest::newRow("empty element") << options("<Model></Model>") << "Automatic" << false << true;
    QTest::newRow("automatic") << options("<Model>Automatic</Model>") << "Automatic" << false
                               << true;
    // What every older version wrote stays the user's choice.
    QTest::newRow("old default") << options("<Model>RX730F</Model>") << "RX730F" << false << true;
    QTest::newRow("AC+DC model") << options("<Model>RX730E</Model>") << "RX730E" << true << true;
    QTest::newRow("another name is kept") << options("<Model>X</Model>") << "X" << false << true;
    // The B here is the end of a model name and not table B: the row expects table A, with the
    // peak actions hidden.
    QTest::newRow("a B model has no peak modes")
        << options("<Model>RX52B</Model>") << "RX52B" << false << false;
}

void TestOptionsFile::modelIsReadBack()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, model);
    QFETCH(bool, tableB);
    QFETCH(bool, peak);

    if (!content.isNull())
        writeFile(content);
    {
        Widget window;
        QCOMPARE(window.m_meter->model(), model);
        QCOMPARE(window.m_meter->modeTables().isTableBCurrent(), tableB);
        // The visibility of an action is a property of its own, so it can be asked before the
        // window is shown.
        for (const char *name : {"actionPeak", "actionExitPeak"})
            QCOMPARE(window.findChild<QAction *>(QLatin1String(name))->isVisible(), peak);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Closing writes the file. A box would mean that the write failed, so the text has to be
        // empty.
        QCOMPARE(closeAnsweringBox(&window), QString());
    }
    // Written back as it was read, for the next start.
    QString written;
    // Read after the window is gone, so what is found is what closing left on disk. In the row
    // without a file, closing has created it.
    for (const OptionsFile::Entry &entry : OptionsFile::read(m_path)) {
        if (entry.key == QLatin1String("Model"))
            written = entry.text;
    }
    QCOMPARE(written, model);
}

void TestOptionsFile::limitsAreReadBack_data()
{
    QTest::addColumn<QByteArray>("limits"); // elements before a SampleRate of 250
    // A bound that is not given appears as nan: "DCV=4.9..5.1/nan" has both limits and no
    // hysteresis.
    QTest::addColumn<QStringList>("kept");  // function=low..high/hysteresis

    QTest::newRow("none") << QByteArray() << QStringList();
    // The expected order is that of the map's keys, ACA before DCV, although the file has DCV
    // first.
    QTest::newRow("both and one")
        << QByteArray("<Limits><Limit function=\"DCV\" low=\"4.9\" high=\"5.1\"/>"
                      "<Limit function=\"ACA\" high=\"0.25\" hysteresis=\"0.01\"/></Limits>")
        << QStringList{"ACA=nan..0.25/0.01", "DCV=4.9..5.1/nan"};
    // The enclosing Limits element is not needed for a Limit to count.
    QTest::newRow("not inside Limits")
        << QByteArray("<Limit function=\"DCV\" low=\"1\"/>") << QStringList{"DCV=1..nan/nan"};
    QTest::newRow("no function") << QByteArray("<Limits><Limit low=\"1\"/></Limits>")
                                 << QStringList();
    // "x" gives no bound, and an entry left without one is dropped, not kept as nan..nan.
    QTest::newRow("no number") << QByteArray("<Limits><Limit function=\"DCV\" low=\"x\"/></Limits>")
                               << QStringList();
    QTest::newRow("with text") << QByteArray("<Limit function=\"DCV\" high=\"2\">?</Limit>")
                               << QStringList{"DCV=nan..2/nan"};
}

void TestOptionsFile::limitsAreReadBack()
{
    QFETCH(QByteArray, limits);
    QFETCH(QStringList, kept);

    // The SampleRate behind the limits shows that the reader gets past them, even past the ones it
    // drops.
    writeFile(options(limits + "<SampleRate>250</SampleRate>"));
    // One call is a whole run of the program: it reads the file into a new window and closes that
    // window, which writes the file again.
    const auto read = [this] {
        // Collects texts instead of checking here, because the QtTest macros return without a
        // value, which a lambda returning a list does not allow. A lost SampleRate becomes one
        // more text that no row expects.
        QStringList texts;
        Widget window;
        const QMap<QString, FunctionLimits> all = window.m_recordingCore->limits();
        for (auto each = all.cbegin(); each != all.cend(); ++each)
            texts << QStringLiteral("%1=%2..%3/%4")
                         .arg(each.key())
                         .arg(each->low)
                         .arg(each->high)
                         .arg(each->hysteresis);
        // What comes after them is read as before.
        if (window.m_meter->sampleRate() != 250)
            texts << QStringLiteral("SampleRate lost");
        window.show();
        if (QTest::qWaitForWindowExposed(&window))
            closeAnsweringBox(&window);
        return texts;
    };
    // Reads the file the test wrote; the second call then reads the one the first call left on
    // closing.
    QCOMPARE(read(), kept);
    // Written back as they were understood, and read again the same.
    QCOMPARE(read(), kept);
}

void TestOptionsFile::familiesAreReadBack_data()
{
    QTest::addColumn<QByteArray>("families");    // elements before a SampleRate of 250
    QTest::addColumn<QStringList>("remembered"); // serial=table

    QTest::newRow("none") << QByteArray() << QStringList();
    // The expected list is in the order of the serials, digits before letters, and not in that of
    // the file.
    QTest::newRow("one of each") << QByteArray("<Family serial=\"ZK100001\">B</Family>"
                                               "<Family serial=\"00A3F201\">A</Family>")
                                 << QStringList{"00A3F201=A", "ZK100001=B"};
    QTest::newRow("inside another element")
        << QByteArray("<Families><Family serial=\"X1\">B</Family></Families>")
        << QStringList{"X1=B"};
    // Serials are unique keys: B is replaced by A, and one entry remains.
    QTest::newRow("the later one of a serial wins")
        << QByteArray("<Family serial=\"X1\">B</Family><Family serial=\"X1\">A</Family>")
        << QStringList{"X1=A"};
    // The blanks are removed before the serial is stored, so it is also written back as "X1".
    QTest::newRow("blanks around the serial")
        << QByteArray("<Family serial=\" X1 \">B</Family>") << QStringList{"X1=B"};
    QTest::newRow("without a serial") << QByteArray("<Family>B</Family>") << QStringList();
    QTest::newRow("blank serial") << QByteArray("<Family serial=\" \">B</Family>") << QStringList();
    // "A" and "B" are the accepted texts. Another one drops the entry; it does not fall back to
    // table A.
    QTest::newRow("no such table")
        << QByteArray("<Family serial=\"X1\">C</Family>") << QStringList();
    QTest::newRow("small letter") << QByteArray("<Family serial=\"X1\">b</Family>")
                                  << QStringList();
    QTest::newRow("empty element") << QByteArray("<Family serial=\"X1\"/>") << QStringList();
}

void TestOptionsFile::familiesAreReadBack()
{
    QFETCH(QByteArray, families);
    QFETCH(QStringList, remembered);

    writeFile(options(families + "<SampleRate>250</SampleRate>"));
    QStringList read;
    {
        Widget window;
        // The map is walked in key order, which makes the list comparable with the expected one.
        for (auto family = window.m_families.cbegin(); family != window.m_families.cend(); ++family)
            read << family.key() + (family.value() == ModeTable::B ? "=B" : "=A");
        // What comes after them is read as before, as by older versions, which skip them.
        QCOMPARE(window.m_meter->sampleRate(), 250);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(closeAnsweringBox(&window), QString());
    }
    QCOMPARE(read, remembered);
    // Written back as they were understood.
    QStringList written;
    // The file holds several elements of this name, so they are collected in a list; a map by name
    // would keep the last one.
    for (const OptionsFile::Entry &entry : OptionsFile::read(m_path)) {
        if (entry.key == QLatin1String("Family"))
            written << entry.attributes.value(QStringLiteral("serial")) + '=' + entry.text;
    }
    // Entries that were dropped on reading are gone from the file as well, since it is written
    // from what the window remembered.
    QCOMPARE(written, remembered);
}

void TestOptionsFile::readLanguage_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("language");
    // What installTranslation() is to return: true when the language leads to a translation.
    QTest::addColumn<bool>("installed");

    QTest::newRow("missing file") << QByteArray() << "" << false;
    QTest::newRow("OTHER") << options("<Language>OTHER</Language>") << "OTHER" << true;
    QTest::newRow("EN") << options("<Language>EN</Language>") << "EN" << false;
    QTest::newRow("empty element") << options("<Language></Language>") << "" << false;
    // The blanks are part of the setting and are not removed, so " OTHER " is not the name that
    // loads a translation. Capitals count too, as the next row shows.
    QTest::newRow("blanks around OTHER")
        << options("<Language> OTHER </Language>") << " OTHER " << false;
    QTest::newRow("lower case") << options("<Language>other</Language>") << "other" << false;
    // The second element is nested in another one and still replaces the first.
    QTest::newRow("the later one wins")
        << options("<Language>EN</Language><x><Language>OTHER</Language></x>") << "OTHER" << true;
    QTest::newRow("other keys do not count")
        << options("<Model>OTHER</Model><Version>OTHER</Version>") << "" << false;
}

void TestOptionsFile::readLanguage()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, language);
    QFETCH(bool, installed);

    if (!content.isNull())
        writeFile(content);
    // Reads the language with no window built, since the translation has to be installed before
    // the first one.
    QCOMPARE(readLanguageSetting(), language);
    QTranslator translator;
    QTranslator qtTranslator;
    // Takes one translator for the program's own texts and one for Qt's. Both belong to the test
    // and have to live as long as they are installed.
    QCOMPARE(installTranslation(readLanguageSetting(), &translator, QCoreApplication::instance(),
                                &qtTranslator),
             installed);
    // Qt's own dialogs follow (print preview, the file dialog's buttons).
    QCOMPARE(QCoreApplication::translate("QPrintPreviewDialog", "Print Preview"),
             installed ? QStringLiteral("打印预览") : QStringLiteral("Print Preview"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"),
             installed ? QStringLiteral("取消") : QStringLiteral("Cancel"));
    // Both are taken out again, as tests further down compare English texts.
    QCoreApplication::removeTranslator(&qtTranslator);
    QCoreApplication::removeTranslator(&translator);
}

void TestOptionsFile::geometry_data()
{
    QTest::addColumn<QString>("geometryText"); // null: no element
    QTest::addColumn<bool>("restored");

    QTest::newRow("no element") << QString() << false;
    QTest::newRow("empty element") << "" << false;
    QTest::newRow("bad hex") << "zz-not-hex-at-all" << false;
    // Replaced in geometry() by bytes saved on the spot, because a saved geometry depends on the
    // platform and cannot be written down here.
    QTest::newRow("valid") << "VALID" << true;
    // The program writes lower-case digits, as roundTrip() checks, but has to read both.
    QTest::newRow("valid in upper case") << "VALID_UPPER" << true;
}

void TestOptionsFile::geometry()
{
    QFETCH(QString, geometryText);
    QFETCH(bool, restored);

    // A geometry of 1100 x 700 as this platform saves it.
    QString valid;
    {
        // A plain main window stands in for an earlier run: it is shown at 1100 x 700 and its
        // saved geometry goes into the file as hex.
        QMainWindow probe;
        probe.resize(1100, 700);
        probe.show();
        QVERIFY(QTest::qWaitForWindowExposed(&probe));
        valid = QString::fromLatin1(probe.saveGeometry().toHex());
    }
    if (geometryText == QLatin1String("VALID"))
        geometryText = valid;
    else if (geometryText == QLatin1String("VALID_UPPER"))
        geometryText = valid.toUpper();

    // Placed after the Geometry element, so a bad geometry that stopped the reader would show as a
    // rate of 1000 instead of 300.
    QByteArray body = "<SampleRate>300</SampleRate>";
    if (!geometryText.isNull())
        body = "<Geometry>" + geometryText.toLatin1() + "</Geometry>" + body;
    writeFile(options(body));

    Widget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Without a usable geometry the window opens at its own size of 1000 x 600, which differs from
    // the probe's in both directions.
    QCOMPARE(window.size(), restored ? QSize(1100, 700) : QSize(1000, 600));
    // The element after it is read either way.
    QCOMPARE(window.m_meter->sampleRate(), 300);
}

void TestOptionsFile::roundTrip()
{
    // Nothing may be there beforehand, so that whatever is read further down was written by this
    // window.
    QVERIFY(!QFile::exists(m_path));
    const QMap<QString, ModeTable> families = {{QStringLiteral("ZK100001"), ModeTable::B},
                                               {QStringLiteral("00A3F201"), ModeTable::A}};
    {
        Widget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The values set here differ from the defaults, such as 123 against 1000 points and 250
        // against 1000 ms. A setting that was not saved cannot pass by falling back.
        window.m_meter->setSamplePoints(123);
        window.m_meter->setInfinite(false);
        window.m_meter->setSampleRate(250);
        window.m_meter->setSkipRepeat(true);
        window.setShowMilliseconds(true);
        // Goes to a free function and not to the window, so the setting holds beyond this window's
        // life.
        setRecordAnalysisColumns(true);
        window.m_link->setReconnects(false);
        window.m_fixedLanguage = true;
        window.m_language = QStringLiteral("OTHER");
        window.m_families = families;
        // Room for the docks side by side, the table's columns wide enough for milliseconds.
        window.resize(1300, 700);
        auto *lcd = window.findChild<QDockWidget *>(QStringLiteral("dwLCD"));
        // Moves the dock, so that the State element has a layout to bring back; the second window
        // is asked for the same area.
        window.addDockWidget(Qt::RightDockWidgetArea, lcd);
        QCOMPARE(closeAnsweringBox(&window), QString());
        QVERIFY(!window.isVisible());
    }

    // The file as written: declaration, root, the ten elements in order.
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(content.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<options>\n"));
    QXmlStreamReader xml(content);
    QStringList names;
    QMap<QString, QString> texts;
    QStringList written; // serial=table
    // The first call enters the root element; those in the loop below then step through its
    // children.
    QVERIFY(xml.readNextStartElement());
    QCOMPARE(xml.name().toString(), QStringLiteral("options"));
    while (xml.readNextStartElement()) {
        const QString name = xml.name().toString();
        names << name;
        // Has to be read before readElementText(), which moves the reader on to the end tag, where
        // there are no attributes.
        const QString serial = xml.attributes().value(QLatin1String("serial")).toString();
        texts[name] = xml.readElementText();
        // texts keeps one value for a name, so the two Family elements are collected separately.
        if (name == QLatin1String("Family"))
            written << serial + QLatin1Char('=') + texts[name];
    }
    // readElementText() raises an error on a child element, so this also shows that the elements
    // written are flat.
    QVERIFY(!xml.hasError());
    // Compares the order as well as the names. A new setting has to be added here at its place in
    // the file.
    QCOMPARE(names, (QStringList{"Geometry", "State", "FixedLanguage", "Language", "Model",
                                 "Version", "SamplePoints", "Infinite", "SampleRate", "SkipRepeat",
                                 "ShowMilliseconds", "LastRun", "Reconnect", "AnalysisColumns",
                                 "Family", "Family"}));
    QCOMPARE(written, (QStringList{"00A3F201=A", "ZK100001=B"}));
    // One or more whole bytes: pairs of lower-case hex digits, so an empty element does not match.
    const QRegularExpression lowerHex(QStringLiteral("^([0-9a-f]{2})+$"));
    QVERIFY(lowerHex.match(texts["Geometry"]).hasMatch());
    QVERIFY(lowerHex.match(texts["State"]).hasMatch());
    QCOMPARE(texts["FixedLanguage"], QStringLiteral("1"));
    QCOMPARE(texts["Language"], QStringLiteral("OTHER"));
    QCOMPARE(texts["Model"], QStringLiteral("Automatic"));
    QCOMPARE(texts["Version"], QStringLiteral("2.02"));
    QCOMPARE(texts["SamplePoints"], QStringLiteral("123"));
    QCOMPARE(texts["Infinite"], QStringLiteral("0"));
    QCOMPARE(texts["SampleRate"], QStringLiteral("250"));
    QCOMPARE(texts["SkipRepeat"], QStringLiteral("1"));
    QCOMPARE(texts["ShowMilliseconds"], QStringLiteral("1"));
    QCOMPARE(texts["LastRun"], QString()); // nothing was recorded
    QCOMPARE(texts["Reconnect"], QStringLiteral("0"));
    QCOMPARE(texts["AnalysisColumns"], QStringLiteral("1"));

    // And read back by the next start.
    Widget again;
    QVERIFY(again.m_fixedLanguage);
    QCOMPARE(again.m_language, QStringLiteral("OTHER"));
    QCOMPARE(again.m_meter->samplePoints(), 123);
    QVERIFY(!again.m_meter->isInfinite());
    QCOMPARE(again.m_meter->sampleRate(), 250);
    QVERIFY(again.m_meter->skipRepeat());
    QVERIFY(recordTimeMilliseconds());
    QVERIFY(recordAnalysisColumns());
    QCOMPARE(again.m_meter->model(), QStringLiteral("Automatic"));
    QCOMPARE(again.m_families, families);
    // Size and dock area are compared after the window is shown, once the saved layout is in
    // effect.
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QCOMPARE(again.size(), QSize(1300, 700));
    auto *lcd = again.findChild<QDockWidget *>(QStringLiteral("dwLCD"));
    QCOMPARE(again.dockWidgetArea(lcd), Qt::RightDockWidgetArea);
    QCOMPARE(again.windowTitle(), QStringLiteral("Velmor QM-5807 v2.02 "));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Velmor QM-5807"));
    // No display name of its own: Qt appends one to the title the window manager shows
    // ("... — Velmor QM-5807"). Without it the display name follows the application name.
    QCoreApplication::setApplicationName(QStringLiteral("probe"));
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("probe"));
    // Put back for what runs after this in the same process.
    QCoreApplication::setApplicationName(QStringLiteral("Velmor QM-5807"));
}

void TestOptionsFile::laterShowKeepsTheCurrentLayout()
{
    {
        Widget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The size the first window leaves in the file, different from the 1200 x 750 set later.
        // That way a layout applied twice can be told from one that was kept.
        window.resize(1100, 700);
        QCOMPARE(closeAnsweringBox(&window), QString());
    }
    Widget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(1100, 700));
    // What the user arranged since the start survives hiding and showing (minimising, say).
    window.resize(1200, 750);
    auto *record = window.findChild<QDockWidget *>(QStringLiteral("dwRecord"));
    record->hide();
    window.hide();
    // A show that applied the file again would bring back 1100 x 700 and the record dock.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(1200, 750));
    QVERIFY(record->isHidden());
}

void TestOptionsFile::booleansWrittenBackAsZeroOrOne()
{
    // A number other than 0 counts as true, a negative one too, and a word counts as 0. So 2, -5
    // and "abc" come back as 1, 1 and 0.
    writeFile(options("<FixedLanguage>2</FixedLanguage><Infinite>-5</Infinite>"
                      "<SkipRepeat>abc</SkipRepeat><Language></Language>"));
    {
        Widget window;
        // The window was not shown before, and closing it writes the file all the same.
        QCOMPARE(closeAnsweringBox(&window), QString());
    }
    QMap<QString, QString> texts;
    for (const OptionsFile::Entry &entry : OptionsFile::read(m_path))
        texts[entry.key] = entry.text;
    QCOMPARE(texts.value("FixedLanguage"), QStringLiteral("1"));
    QCOMPARE(texts.value("Infinite"), QStringLiteral("1"));
    QCOMPARE(texts.value("SkipRepeat"), QStringLiteral("0"));
    // Written empty, so the reader finds no text for it.
    QVERIFY(!texts.contains("Language"));
}

void TestOptionsFile::showMilliseconds_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("on");

    // Files from before the setting have no such element.
    QTest::newRow("no element") << options("<SkipRepeat>1</SkipRepeat>") << false;
    QTest::newRow("on") << options("<ShowMilliseconds>1</ShowMilliseconds>") << true;
    QTest::newRow("off") << options("<ShowMilliseconds>0</ShowMilliseconds>") << false;
    // Present but not a number: the same rule as for the other settings, here leading to off.
    QTest::newRow("abc counts as 0")
        << options("<ShowMilliseconds>abc</ShowMilliseconds>") << false;
}

void TestOptionsFile::showMilliseconds()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, on);
    // Left on by a window before: each start takes the file's word, or the default.
    setRecordTimeMilliseconds(true);
    writeFile(content);
    Widget window;
    // Constructing the window is enough to set the program-wide switch from the file.
    QCOMPARE(recordTimeMilliseconds(), on);
    // 7 ms is written with three digits, ".007", so the times keep one width.
    const QString stamp = recordTimeText(QDateTime(QDate(2026, 12, 20), QTime(10, 15, 30, 7)));
    QCOMPARE(stamp, on ? QStringLiteral("2026-12-20 10:15:30.007")
                       : QStringLiteral("2026-12-20 10:15:30"));
}

void TestOptionsFile::failedWriteWarnsAndStillCloses_data()
{
    QTest::addColumn<QString>("how");
    // Taken from the system for the given error number, so the expected text matches in whatever
    // language the system reports it.
    QTest::addColumn<QString>("reason");

    // A regular file where the folder should be: nothing can be written below it.
    QTest::newRow("file in the folder's place") << "blocker" << qt_error_string(ENOTDIR);
    // The old file stays as it was; a file size limit fails the writes as a full disk does.
    QTest::newRow("file size limit") << "limit" << qt_error_string(EFBIG);
    // Needs a small file system of its own to be mounted, and the row is skipped where that is not
    // possible.
    QTest::newRow("full disk") << "full" << qt_error_string(ENOSPC);
}

void TestOptionsFile::reconnect_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("on");
    // Files from before the setting have no such element: on, as for a new user.
    QTest::newRow("no element") << options("<SkipRepeat>1</SkipRepeat>") << true;
    QTest::newRow("off") << options("<Reconnect>0</Reconnect>") << false;
    QTest::newRow("on") << options("<Reconnect>1</Reconnect>") << true;
}

void TestOptionsFile::reconnect()
{
    QFETCH(QByteArray, content);
    writeFile(content);
    Widget window;
    // QTEST compares the value with the column "on" of the current row, with no QFETCH.
    QTEST(window.m_link->reconnects(), "on");
}

void TestOptionsFile::failedWriteWarnsAndStillCloses()
{
    QFETCH(QString, how);
    QFETCH(QString, reason);

    // Declared outside the condition and before the window, so the disk outlives everything in the
    // test that uses it.
    std::unique_ptr<FullFileSystem> disk;
    if (how == "full") {
        disk = std::make_unique<FullFileSystem>(m_dir->filePath(QStringLiteral("disk")));
        if (!disk->isMounted())
            QSKIP("no file system can be mounted here (needs root)");
    }
    // What is there before: the blocker, or the settings of an earlier run.
    QString kept = m_dir->filePath(QStringLiteral("blocker"));
    // For "blocker" the target lies below a regular file, so it cannot be opened. The other two
    // ways set target and kept to the same path, an existing options.xml.
    QString target = kept + QStringLiteral("/options.xml");
    QByteArray old = "in the way";
    if (how != "blocker") {
        kept = target = (disk ? disk->folder() : m_dir->path()) + QStringLiteral("/options.xml");
        // Padded with 1024 blanks, well above the 64 used as the limit below. A writer that cut
        // the old file short or wrote over it would not leave it like this.
        old = options("<SampleRate>250</SampleRate>" + QByteArray(1024, ' '));
    }
    {
        // The block closes the file, so its content is on the disk before that is filled up.
        QFile file(kept);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), qint64(old.size()));
    }
    // Filled only now, since the old settings need room first.
    if (disk)
        QVERIFY(disk->fill());
    // Replaces the path set by init(), and has to do so before the window is built.
    qputenv("METERDESK_OPTIONS", target.toLocal8Bit());

    Widget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Starts as NoIcon, so a box that did not come up cannot pass for a warning.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString told;
    if (how == "limit") {
        // Holds for the closing alone and is gone before the checks below, which are to run
        // without it.
        FileSizeLimit limit(64);
        QVERIFY(limit.isSet());
        told = closeAnsweringBox(&window, &icon);
    } else {
        told = closeAnsweringBox(&window, &icon);
    }
    // What failed and why on a second line.
    QCOMPARE(told, "Can not open file.\n" + target + ": " + reason);
    QCOMPARE(icon, QMessageBox::Warning);
    // The failure is reported but does not keep the window open.
    QVERIFY(!window.isVisible());
    QFile file(kept);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Byte for byte the old content: a failed write must not cost the user the settings already
    // there.
    QCOMPARE(file.readAll(), old);
    // Lists hidden files too, so that a temporary file left by the failed write is noticed.
    QStringList left = QDir(QFileInfo(kept).absolutePath())
                           .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // The file that fills the disk belongs to the test and not to the writer.
    left.removeAll(FullFileSystem::fillerName());
    QCOMPARE(left, QStringList{QFileInfo(kept).fileName()});
}

void TestOptionsFile::acceptedOptionsOutliveACrash_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("cancelled") << false;
}

void TestOptionsFile::acceptedOptionsOutliveACrash()
{
    QFETCH(bool, accept);
    // Both values differ from those chosen in the dialog, so the two rows can be told apart in the
    // file.
    writeFile(options("<Model>RX730F</Model><SampleRate>1000</SampleRate>"));
    {
        Widget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bool answered = false;
        // Queued before the action is triggered, because the dialog then runs its own event loop
        // and trigger() does not return until it is answered.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<OptionDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Without this flag a dialog that did not open would go unnoticed in the cancelled
            // row, where nothing is to change.
            answered = true;
            auto *models = dialog->findChild<QComboBox *>(QStringLiteral("cbbModel"));
            // Looks the entry up by its data, the model name, as the text in the list reads
            // "RX730E (with AC+DC)".
            models->setCurrentIndex(models->findData("RX730E"));
            dialog->sbSampleRate->setValue(250);
            accept ? dialog->accept() : dialog->reject();
        });
        window.findChild<QAction *>(QStringLiteral("actionOption"))->trigger();
        QVERIFY(answered);
        QCOMPARE(window.m_model, QString(accept ? "RX730E" : "RX730F"));
        // Gone without its close sequence, as a crash or a kill leaves it.
    }
    // The file as it is after the window is gone. In the cancelled row it still has the content
    // written at the start.
    QMap<QString, QString> written;
    for (const OptionsFile::Entry &entry : OptionsFile::read(m_path))
        written[entry.key] = entry.text;
    QCOMPARE(written.value("Model"), QString(accept ? "RX730E" : "RX730F"));
    QCOMPARE(written.value("SampleRate"), QString(accept ? "250" : "1000"));
    // Read back by the next start.
    Widget again;
    // In the accepted row this is the model chosen in the dialog, although no window was closed in
    // between.
    QCOMPARE(again.m_meter->model(), QString(accept ? "RX730E" : "RX730F"));
}

void TestOptionsFile::translation_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("inWorkingDirectory");
    // Null where the text cannot be known here; translation() then works it out at run time.
    QTest::addColumn<QString>("connectText"); // null: the program directory's OTHER.qm

    QTest::newRow("OTHER.qm of the working directory first") << "OTHER" << true << "Probe-Connect";
    QTest::newRow("then the one next to the program") << "OTHER" << false << QString();
    // The probe file lies in the working directory in this row as well, so the English text shows
    // that EN did not pick it up.
    QTest::newRow("EN loads nothing") << "EN" << true << "Connect";
}

void TestOptionsFile::translation()
{
    QFETCH(QString, language);
    QFETCH(bool, inWorkingDirectory);
    QFETCH(QString, connectText);

    if (connectText.isNull()) {
        // What the program's own translation says, or English without one.
        QTranslator installed;
        const QString beside = QCoreApplication::applicationDirPath() + "/OTHER.qm";
        // Asks the file next to the program directly, and takes the English text if that file
        // cannot be loaded.
        connectText = installed.load(beside) ? installed.translate("Widget", "Connect")
                                             : QStringLiteral("Connect");
        // translate() gives an empty text for a string the file does not contain, which would be
        // no useful expectation.
        QVERIFY(!connectText.isEmpty());
    }
    writeFile(options("<Language>" + language.toUtf8() + "</Language>"));
    if (inWorkingDirectory)
        QVERIFY(QFile::copy(QStringLiteral(PROBE_QM), m_dir->filePath(QStringLiteral("OTHER.qm"))));
    const QString previous = QDir::currentPath();
    // The working directory belongs to the whole process. It is put back right after the
    // translation is loaded, before a check can leave the function and before cleanup() deletes
    // the folder.
    QVERIFY(QDir::setCurrent(m_dir->path()));

    // Lives to the end of the function, so it is still there when the window below asks for its
    // texts.
    QTranslator translator;
    installTranslation(readLanguageSetting(), &translator, QCoreApplication::instance());
    QDir::setCurrent(previous);
    {
        // Built after the translator is installed, so that the action takes its text from it.
        Widget window;
        QCOMPARE(window.findChild<QAction *>(QStringLiteral("actionConnect"))->text(), connectText);
    }
    // Taken out so that the next row starts with the texts untranslated.
    QCoreApplication::removeTranslator(&translator);
}

QTEST_MAIN(TestOptionsFile)
#include "TestOptionsFile.moc"
