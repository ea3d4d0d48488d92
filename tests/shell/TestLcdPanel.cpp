// SPDX-License-Identifier: MIT
#include "DmmData.h"
#include "Readings.h"
#include "Widget.h"

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// What one reading carries to the panel.
struct Reading
{
    // The defaults describe a plain DC voltage reading in auto range, so a data row sets just the
    // fields it is about.
    int function = 2;
    QString functionText = "DCV";
    QString valueText = "1.234";
    QString unitText = "V";
    bool hold = false;
    bool rel = false;
    bool manualRange = false;
    bool batteryLow = false;
    QString maxMinText;
    QString peakText;
    QString acdcText;
};

// What the panel should show for it.
struct Shown
{
    // These defaults are what the panel shows for a default Reading. Change one of the two structs
    // and the other has to follow, or the rows that set neither field fail.
    QString primary = "1.234";
    QString unit = "V";
    QString function = "DCV";
    QString hold;
    QString maxMinPeak;
    QString rel;
    QString autoRange = "AUTO";
    QString icon; // resource path of the function icon, empty for none
    bool battery = false;
    QString acdc;
};

} // namespace

// Lets QVariant carry the struct from a data column to QFETCH. The macro has to stand outside the
// anonymous namespace and before addColumn() first uses the type.
Q_DECLARE_METATYPE(Reading)
Q_DECLARE_METATYPE(Shown)

class TestLcdPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showsOneReading_data();
    void showsOneReading();
    void followsSuccessiveReadings();
    void entryMissingShowsNoFunctionIcon();

private:
    void show(const Reading &reading);
    QString text(const char *name) const;
    QImage iconOf(const char *name) const;
    bool isShown(const char *name) const;

    // One instance serves the whole run, unlike the window, which init() renews.
    Readings m_readings;
    std::unique_ptr<Widget> m_window;
    QTemporaryDir m_recordings;
};

void TestLcdPanel::initTestCase()
{
    qRegisterMetaType<Reading>();
    qRegisterMetaType<Shown>();
}

void TestLcdPanel::init()
{
    // QtTest calls init() before each data row, so a row starts on a panel that no earlier reading
    // has touched, and a leftover flag cannot pass for a new one.
    m_window = std::make_unique<Widget>();
    // A change of function saves the finished run; not among the user's files.
    m_window->m_recordingCore->setRecordingsPath(m_recordings.path());
}

void TestLcdPanel::cleanup()
{
    // Without this reset the next init() would build its window while the old one still lived.
    m_window.reset();
}

// Hands the reading straight to the window, with no meter in between. The flags are set even when
// false, so no check depends on what make() leaves in them.
void TestLcdPanel::show(const Reading &reading)
{
    const std::unique_ptr<DmmData> data =
        m_readings.make(reading.function, reading.functionText, reading.valueText, reading.unitText,
                        reading.acdcText);
    data->setHold(reading.hold);
    data->setRel(reading.rel);
    data->setManualRange(reading.manualRange);
    data->setBatteryLow(reading.batteryLow);
    data->setMaxMinText(reading.maxMinText);
    data->setPeakText(reading.peakText);
    // The data object is freed when show() returns; the checks afterwards see what the panel
    // itself has kept.
    m_window->showOnLcd(*data);
}

// The name may belong to a line edit or to a label, so both are tried in turn.
QString TestLcdPanel::text(const char *name) const
{
    if (auto *edit = m_window->findChild<QLineEdit *>(name))
        return edit->text();
    auto *label = m_window->findChild<QLabel *>(name);
    // A missing widget gives, say, "<missing lcdUnit1>". No row expects such a text, so a renamed
    // widget fails by name and does not pass as an empty one.
    return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

// The image is null for a label without a picture and also when there is no label of that name.
QImage TestLcdPanel::iconOf(const char *name) const
{
    auto *label = m_window->findChild<QLabel *>(name);
    return label ? label->pixmap(Qt::ReturnByValue).toImage() : QImage();
}

// The tests do not show the window, so isVisible() would be false for its children whatever the
// reading. isHidden() tells whether the label itself was hidden.
bool TestLcdPanel::isShown(const char *name) const
{
    auto *label = m_window->findChild<QLabel *>(name);
    return label && !label->isHidden();
}

void TestLcdPanel::showsOneReading_data()
{
    QTest::addColumn<Reading>("reading");
    QTest::addColumn<Shown>("shown");

    {
        Reading r;
        r.function = 3;
        r.functionText = "DCmV";
        r.valueText = "12.345";
        r.unitText = "mV";
        Shown s;
        s.primary = "12.345";
        s.unit = "mV";
        s.function = "DCmV";
        QTest::newRow("plain reading in auto range") << r << s;
    }
    {
        Reading r;
        r.valueText = "-OL";
        Shown s;
        s.primary = "-OL";
        QTest::newRow("overload text verbatim") << r << s;
    }
    {
        Reading r;
        r.hold = true;
        Shown s;
        s.hold = "H";
        QTest::newRow("hold") << r << s;
    }
    {
        Reading r;
        r.rel = true;
        Shown s;
        s.rel = "Rel";
        QTest::newRow("relative") << r << s;
    }
    {
        Reading r;
        r.manualRange = true;
        Shown s;
        s.autoRange = "";
        QTest::newRow("manual range hides AUTO") << r << s;
    }
    {
        Reading r;
        // Both texts compete for one position, lcdFlagBottom5.
        r.maxMinText = "MAX";
        r.peakText = "P-MAX";
        Shown s;
        s.maxMinPeak = "MAX";
        QTest::newRow("max/min before peak") << r << s;
    }
    {
        Reading r;
        // Three blanks are not an empty string: the panel has to look past them to find that there
        // is nothing to show and take "P-MIN".
        r.maxMinText = "   ";
        r.peakText = "P-MIN";
        Shown s;
        s.maxMinPeak = "P-MIN";
        QTest::newRow("blank max/min gives way to peak") << r << s;
    }
    {
        Reading r;
        r.maxMinText = "   ";
        Shown s;
        QTest::newRow("blank max/min and no peak") << r << s;
    }
    {
        Reading r;
        // Blanks are ignored for the choice alone. " MIN " is not blank, so it wins over "P-MAX"
        // and keeps its blanks on the panel.
        r.maxMinText = " MIN ";
        r.peakText = "P-MAX";
        Shown s;
        s.maxMinPeak = " MIN ";
        QTest::newRow("max/min shown untrimmed") << r << s;
    }
    {
        Reading r;
        r.function = 7;
        r.functionText = "Short-Circuit";
        r.valueText = "12.3";
        r.unitText = QChar(0x03A9);
        Shown s;
        s.primary = "12.3";
        s.unit = QChar(0x03A9);
        s.function = "Short-Circuit";
        // manualRange is false here, yet AUTO stays away: the function decides.
        s.autoRange = "";
        s.icon = ":/image/sc.png";
        QTest::newRow("short-circuit icon, no AUTO") << r << s;
    }
    {
        Reading r;
        r.function = 8;
        r.functionText = "Diode";
        r.valueText = "0.512";
        Shown s;
        s.primary = "0.512";
        s.function = "Diode";
        s.autoRange = "";
        s.icon = ":/image/diode2.png";
        QTest::newRow("diode icon, no AUTO") << r << s;
    }
    {
        Reading r;
        r.function = 20;
        r.functionText = "NCV";
        r.valueText = "----";
        r.unitText = "";
        Shown s;
        s.primary = "----";
        s.unit = "";
        s.function = "NCV";
        s.autoRange = "";
        QTest::newRow("NCV never AUTO") << r << s;
    }
    {
        Reading r;
        // The counterpart of the short-circuit row: again a unit with the ohm sign, but function 6
        // keeps AUTO and has no icon, so the unit cannot be what decides.
        r.function = 6;
        r.functionText = "RES";
        r.valueText = "0.600";
        r.unitText = QString("K") + QChar(0x03A9);
        Shown s;
        s.primary = "0.600";
        s.unit = QString("K") + QChar(0x03A9);
        s.function = "RES";
        QTest::newRow("resistance keeps AUTO and no icon") << r << s;
    }
    {
        Reading r;
        r.batteryLow = true;
        Shown s;
        s.battery = true;
        QTest::newRow("low battery") << r << s;
    }
    {
        Reading r;
        r.function = 25;
        r.functionText = "AC+DC: AC";
        r.acdcText = "AC";
        Shown s;
        s.function = "AC+DC: AC";
        s.acdc = "AC";
        QTest::newRow("AC+DC shows its AC/DC text") << r << s;
    }
}

void TestLcdPanel::showsOneReading()
{
    QFETCH(Reading, reading);
    QFETCH(Shown, shown);

    show(reading);

    QCOMPARE(text("lcdPrimary"), shown.primary);
    QCOMPARE(text("lcdUnit2"), shown.unit);
    QCOMPARE(text("lcdLeftFlag1"), shown.function);
    QCOMPARE(text("lcdLeftFlag2"), shown.hold);
    QCOMPARE(text("lcdFlagBottom5"), shown.maxMinPeak);
    QCOMPARE(text("lcdFlagBottom4"), shown.rel);
    QCOMPARE(text("lcdFlagBottom1"), shown.autoRange);
    QCOMPARE(isShown("lcdFlagTop1"), shown.battery);
    QCOMPARE(text("lcdLeftFlag3"), shown.acdc);

    const QImage icon = iconOf("lcdFlagTop2");
    if (shown.icon.isEmpty()) {
        QVERIFY(icon.isNull());
    } else {
        // Repeats the scaling with the same modes, so the pixels can be compared exactly; smooth
        // scaling would give others.
        const QImage expected = QPixmap(shown.icon)
                                    .scaled(16, 16, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                    .toImage();
        // A resource path that does not load gives a null pixmap. That is a wrong expectation and
        // shows up here, before the panel is blamed.
        QVERIFY(!expected.isNull());
        QCOMPARE(icon.size(), QSize(16, 16));
        // QImage takes a difference of format alone as unequal, so both sides are converted first.
        QCOMPARE(icon.convertToFormat(QImage::Format_ARGB32),
                 expected.convertToFormat(QImage::Format_ARGB32));
    }

    // The reserved positions stay empty whatever arrives.
    for (const char *reserved : {"lcdFlagTop3", "lcdLeftFlag4", "lcdFlagBottom2", "lcdFlagBottom3",
                                 "lcdUnit1", "lblUnit", "label"})
        QCOMPARE(text(reserved), QString());
}

// Shows three readings on one window. The first turns on icon, battery and hold and clears AUTO,
// the second has to undo all four, and the third turns the battery on again.
void TestLcdPanel::followsSuccessiveReadings()
{
    Reading diode;
    diode.function = 8;
    diode.functionText = "Diode";
    diode.batteryLow = true;
    diode.hold = true;
    show(diode);
    QVERIFY(!iconOf("lcdFlagTop2").isNull());
    QVERIFY(isShown("lcdFlagTop1"));
    QCOMPARE(text("lcdFlagBottom1"), QString());

    Reading volts;
    show(volts);
    QVERIFY(iconOf("lcdFlagTop2").isNull());
    QVERIFY(!isShown("lcdFlagTop1"));
    QCOMPARE(text("lcdLeftFlag2"), QString());
    QCOMPARE(text("lcdFlagBottom1"), QString("AUTO"));

    Reading again;
    again.batteryLow = true;
    again.valueText = "1.235";
    show(again);
    QVERIFY(isShown("lcdFlagTop1"));
    QCOMPARE(text("lcdPrimary"), QString("1.235"));

    // The battery label keeps its picture; only its visibility follows the readings.
    QCOMPARE(iconOf("lcdFlagTop1").size(), QSize(16, 16));
}

void TestLcdPanel::entryMissingShowsNoFunctionIcon()
{
    // Comes first so that an icon left over from function 8 would fail the null check below.
    Reading diode;
    diode.function = 8;
    show(diode);

    // Built without Readings and given a value text only, so the panel has no function set by the
    // test to go by.
    DmmData data;
    data.setValueText("5.000");
    m_window->showOnLcd(data);
    QCOMPARE(text("lcdPrimary"), QString("5.000"));
    QVERIFY(iconOf("lcdFlagTop2").isNull());
    QCOMPARE(text("lcdFlagBottom1"), QString("AUTO"));
}

// Supplies main() with the application object that widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestLcdPanel)
#include "TestLcdPanel.moc"
