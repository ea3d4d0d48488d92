// SPDX-License-Identifier: MIT
#include "DmmData.h"
#include "MeasurementDecoder.h"
#include "ModeTables.h"
#include "ReplyFrames.h"
#include "UnitPrefix.h"

#include <QtTest>

#include <memory>

// Feeds reply frames through decodeMeasurement() and checks the fields of the result, the frames
// that give no measurement, the classes of display text and a change of table between replies.
// Each decoding test builds its own ModeTables, so no table choice carries over from one row to
// the next.
class TestMeasurementDecoder : public QObject
{
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void noMeasurement_data();
    void noMeasurement();
    void classifyDisplay_data();
    void classifyDisplay();
    void tableSwitchTakesEffectForNextReply();
};

namespace {
// These names select the table a row is read with: modelA gives table A, modelB gives table B,
// which has function 25 and FREQ range 7.
const char *const modelA = "RX52K+";
const char *const modelB = "RX730E";
} // namespace

void TestMeasurementDecoder::decode_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("functionText");
    QTest::addColumn<QString>("valueText");
    // The value can differ from the number in valueText, because some functions are scaled to the
    // base unit: " 1.234 " on RES range '1' shows "1.234" with a kilo-ohm unit and holds 1234.
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("unitText");
    QTest::addColumn<QString>("rangeText");
    QTest::addColumn<int>("overload");
    // MAX/MIN, peak and AC/DC texts, then hold, rel, manual range and low battery as 0/1 digits.
    QTest::addColumn<QStringList>("statusTexts");
    QTest::addColumn<QString>("flags");

    const QString kOhm = QStringLiteral("K") + unitOhm;
    // Three empty texts and not an empty list, because decode() reads positions 0 to 2 in every
    // row.
    const QStringList none{QString(), QString(), QString()};

    QTest::newRow("meter's DCV sample") << modelA << sampleDcvFrame() << "DCV"
                                        << "12.34" << 12.34 << "V"
                                        << "60" << 0 << none << "1000";
    QTest::newRow("DCV framed by blanks") << modelA << buildReplyFrame(2, '1', " 12.34 ") << "DCV"
                                          << "12.34" << 12.34 << "V"
                                          << "60" << 0 << none << "0000";
    QTest::newRow("negative DCV") << modelA << buildReplyFrame(2, '0', "-1.234 ") << "DCV"
                                  << "-1.234" << -1.234 << "V"
                                  << "6" << 0 << none << "0000";
    // An overload keeps the display's blanks, unlike a number, and takes the range's limit as its
    // value: 60 kilo-ohms give 60 * 1000 = 60e3. A minus makes it -60e3 in the next row.
    QTest::newRow("RES overload") << modelA << buildReplyFrame(6, '2', "  O.L  ") << "RES"
                                  << "  O.L  " << 60e3 << kOhm << "60" << 1 << none << "0000";
    QTest::newRow("RES negative overload")
        << modelA << buildReplyFrame(6, '2', " -O.L  ") << "RES"
        << " -O.L  " << -60e3 << kOhm << "60" << -1 << none << "0000";
    QTest::newRow("RES reading in ohms") << modelA << buildReplyFrame(6, '1', " 1.234 ") << "RES"
                                         << "1.234" << 1234.0 << kOhm << "6" << 0 << none << "0000";
    // Temperature ranges have separate limits at both ends, so a negative overload is not the
    // negated upper limit: range '1' gives 1000 or 300, and range '0' gives -40 at its low end.
    QTest::newRow("Celsius overload takes the upper limit")
        << modelA << buildReplyFrame(10, '1', "  O.L  ") << "Temperature"
        << "  O.L  " << 1000.0 << unitCelsius << "1000" << 1 << none << "0000";
    QTest::newRow("Celsius negative overload takes the lower limit")
        << modelA << buildReplyFrame(10, '1', " -O.L  ") << "Temperature"
        << " -O.L  " << 300.0 << unitCelsius << "1000" << -1 << none << "0000";
    QTest::newRow("Celsius below zero, low range")
        << modelA << buildReplyFrame(10, '0', " -O.L  ") << "Temperature"
        << " -O.L  " << -40.0 << unitCelsius << "300" << -1 << none << "0000";
    QTest::newRow("Fahrenheit reading")
        << modelA << buildReplyFrame(11, '1', " 1500  ") << "Temperature"
        << "1500" << 1500.0 << unitFahrenheit << "1832" << 0 << none << "0000";
    QTest::newRow("Fahrenheit named Celsius on table B")
        << modelB << buildReplyFrame(11, '0', " 98.6  ") << "Celsius"
        << "98.6" << 98.6 << unitFahrenheit << "572" << 0 << none << "0000";
    // 12.34 nF is scaled by 1e-9 to farads. QCOMPARE on doubles allows a tiny relative difference,
    // so rounding in the scaling does not fail the row.
    QTest::newRow("CAP in farads") << modelA << buildReplyFrame(9, '0', " 12.34 ") << "CAP"
                                   << "12.34" << 12.34e-9 << "nF"
                                   << "60" << 0 << none << "0000";
    // Milli units are not scaled to the base unit, here and for DCmV below: the value stays 12.34
    // and does not become 0.01234.
    QTest::newRow("DCmA stays in mA") << modelA << buildReplyFrame(14, '0', " 12.34 ") << "DCmA"
                                      << "12.34" << 12.34 << "mA"
                                      << "60" << 0 << none << "0000";
    QTest::newRow("DCmV stays in mV") << modelA << buildReplyFrame(3, '0', " 12.34 ") << "DCmV"
                                      << "12.34" << 12.34 << "mV"
                                      << "60" << 0 << none << "0000";
    QTest::newRow("FREQ in hertz") << modelA << buildReplyFrame(4, '5', " 1.234 ") << "FREQ"
                                   << "1.234" << 1.234e6 << "MHz"
                                   << "9" << 0 << none << "0000";
    QTest::newRow("second FREQ code scales too")
        << modelA << buildReplyFrame(22, '2', " 5.000 ") << "FREQ"
        << "5.000" << 5000.0 << "KHz"
        << "9" << 0 << none << "0000";
    QTest::newRow("FREQ range 7 on table B")
        << modelB << buildReplyFrame(4, '7', " 100.0 ") << "FREQ"
        << "100.0" << 100e6 << "MHz"
        << "220" << 0 << none << "0000";
    QTest::newRow("Duty Cycle has no range")
        << modelA << buildReplyFrame(5, '0', " 50.0  ") << "Duty Cycle"
        << "50.0" << 50.0 << "%"
        << "-" << 0 << none << "0000";
    QTest::newRow("hFE has no unit or range")
        << modelA << buildReplyFrame(18, '0', "  123  ") << "hFE"
        << "123" << 123.0 << ""
        << "-" << 0 << none << "0000";
    QTest::newRow("NCV") << modelA << buildReplyFrame(20, '1', "  ---  ") << "NCV"
                         << "---" << 0.0 << ""
                         << "-" << 0 << none << "0000";
    // Overload needs both letters, O and L. With one of them missing the text is taken as a
    // number, fails to parse and gives 0.0 with overload 0.
    QTest::newRow("O without L is a number attempt")
        << modelA << buildReplyFrame(2, '1', " 1O.2  ") << "DCV"
        << "1O.2" << 0.0 << "V"
        << "60" << 0 << none << "0000";
    QTest::newRow("L without O is a number attempt")
        << modelA << buildReplyFrame(2, '1', "  L.2  ") << "DCV"
        << "L.2" << 0.0 << "V"
        << "60" << 0 << none << "0000";
    // In AC+DC the reply says which part is shown: with bit 0x08 of the third status argument
    // clear it is DC, and the function text gets ": DC" after the name.
    QTest::newRow("AC+DC with AC clear reads DC")
        << modelB << buildReplyFrame(25, '2', " 12.34 ") << "AC+DC: DC"
        << "12.34" << 12.34 << "V"
        << "220" << 0 << QStringList{QString(), QString(), "DC"} << "0000";
    QTest::newRow("AC+DC with AC set")
        << modelB << buildReplyFrame(25, '0', " 1.234 ", 0, 0, 0x08) << "AC+DC: AC"
        << "1.234" << 1.234 << "V"
        << "2" << 0 << QStringList{QString(), QString(), "AC"} << "0000";
    QTest::newRow("AC bit ignored outside AC+DC")
        << modelB << buildReplyFrame(24, '1', " 12.34 ", 0, 0, 0x08) << "LPF"
        << "12.34" << 12.34 << "V"
        << "22" << 0 << none << "0000";
    // 0x0C sets 0x08 for MAX and 0x04 for MIN; 0x06 sets 0x04 for P-MAX and 0x02 for P-MIN. When
    // both bits of a pair are set, only the maximum is reported.
    QTest::newRow("MAX wins over MIN, P-MAX over P-MIN")
        << modelA << buildReplyFrame(2, '1', " 12.34 ", 0x0C, 0, 0x06) << "DCV"
        << "12.34" << 12.34 << "V"
        << "60" << 0 << QStringList{"MAX", "P-MAX", QString()} << "0000";
    QTest::newRow("MIN and P-MIN")
        << modelA << buildReplyFrame(2, '1', " 12.34 ", 0x04, 0, 0x02) << "DCV"
        << "12.34" << 12.34 << "V"
        << "60" << 0 << QStringList{"MIN", "P-MIN", QString()} << "0000";
    QTest::newRow("hold and rel") << modelA << buildReplyFrame(2, '1', " 12.34 ", 0x03) << "DCV"
                                  << "12.34" << 12.34 << "V"
                                  << "60" << 0 << none << "1100";
    QTest::newRow("manual range and low battery")
        << modelA << buildReplyFrame(2, '1', " 12.34 ", 0, 0x06) << "DCV"
        << "12.34" << 12.34 << "V"
        << "60" << 0 << none << "0011";
    // Sets just the bits the rows above give no meaning: 0xF0 leaves out 0x0F, 0xF9 leaves out
    // 0x06 and 0xF1 leaves out 0x0E. The texts must stay empty and the flags 0, so such bits
    // cannot disturb a reading.
    QTest::newRow("uninterpreted status bits")
        << modelA << buildReplyFrame(2, '1', " 12.34 ", 0xF0, 0xF9, 0xF1) << "DCV"
        << "12.34" << 12.34 << "V"
        << "60" << 0 << none << "0000";
}

void TestMeasurementDecoder::decode()
{
    QFETCH(QString, model);
    QFETCH(QByteArray, frame);
    QFETCH(QString, functionText);
    QFETCH(QString, valueText);
    QFETCH(double, value);
    QFETCH(QString, unitText);
    QFETCH(QString, rangeText);
    QFETCH(int, overload);
    QFETCH(QStringList, statusTexts);
    QFETCH(QString, flags);

    ModeTables tables;
    tables.selectModeTable(model);
    const QDateTime before = QDateTime::currentDateTime();
    // The caller owns the result and the unique_ptr deletes it; tables is declared earlier and so
    // is destroyed after it.
    std::unique_ptr<DmmData> data(decodeMeasurement(frame, tables));
    QVERIFY(data);
    QVERIFY(!data->parent());
    // Bytes 3 and 4 are function and range, after two header bytes and a length byte. Pointers are
    // compared, so the measurement must refer to the very entry the lookup finds, not to an equal
    // one.
    QCOMPARE(data->modeEntry(), tables.findModeEntry(quint8(frame.at(3)), quint8(frame.at(4))));
    // The decoder stamps the time itself, so the test can only bound it by the clock before and
    // after the call.
    QVERIFY(data->time() >= before && data->time() <= QDateTime::currentDateTime());
    QCOMPARE(data->functionText(), functionText);
    QCOMPARE(data->valueText(), valueText);
    QCOMPARE(data->value(), value);
    QCOMPARE(data->unitText(), unitText);
    QCOMPARE(data->rangeText(), rangeText);
    QCOMPARE(data->overload(), overload);
    QCOMPARE(data->maxMinText(), statusTexts.at(0));
    QCOMPARE(data->peakText(), statusTexts.at(1));
    QCOMPARE(data->acdcText(), statusTexts.at(2));
    const QString seen = QString::number(data->hold()) + QString::number(data->rel()) +
                         QString::number(data->manualRange()) + QString::number(data->batteryLow());
    QCOMPARE(seen, flags);

    // The entry's texts are shared, not copied: a long recording keeps one of each.
    const std::unique_ptr<DmmData> again(decodeMeasurement(frame, tables));
    QVERIFY(again->unitText().isSharedWith(data->unitText()));
    QVERIFY(again->rangeText().isSharedWith(data->rangeText()));
}

void TestMeasurementDecoder::noMeasurement_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QByteArray>("frame");
    // DCV is a known function but has no range '9'; a pair without an entry gives no measurement
    // at all, not one with empty texts.
    QTest::newRow("range not in the table") << modelA << buildReplyFrame(2, '9', " 12.34 ");
    QTest::newRow("AC+DC on table A") << modelA << buildReplyFrame(25, '2', " 12.34 ");
    QTest::newRow("FREQ range 7 on table A") << modelA << buildReplyFrame(4, '7', " 12.34 ");
    QTest::newRow("unknown function") << modelB << buildReplyFrame(26, '0', " 12.34 ");
    QTest::newRow("acknowledgement") << modelA << buildRequestFrame(QByteArray(1, char(0xFF)));
    // Verified but too short to hold the status bytes: DCV range "1" must not be read past.
    QTest::newRow("4-byte frame") << modelA << QByteArray::fromHex("ABCD0178");
    // Function 2 and range '1' are valid, so the table lookup alone would succeed; only the
    // frame's size tells that display and status bytes are absent.
    QTest::newRow("short DCV frame") << modelA << buildRequestFrame(QByteArray::fromHex("0231"));
    // mid(3, 13) skips the header and length byte and keeps 13 of the 14 payload bytes, losing the
    // last status byte. buildRequestFrame() then frames the rest anew, so only the size is off.
    QTest::newRow("DCV frame one byte short")
        << modelA << buildRequestFrame(buildReplyFrame(2, '1', " 12.34 ").mid(3, 13));
}

void TestMeasurementDecoder::noMeasurement()
{
    QFETCH(QString, model);
    QFETCH(QByteArray, frame);
    ModeTables tables;
    tables.selectModeTable(model);
    std::unique_ptr<DmmData> data(decodeMeasurement(frame, tables));
    QVERIFY(!data);
}

void TestMeasurementDecoder::classifyDisplay_data()
{
    QTest::addColumn<QByteArray>("display");
    // 0 is a number, 1 a negative overload and 2 an overload; overloadOfClass() maps these to 0,
    // -1 and 1.
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("overload"); // as a measurement holds it
    QTest::newRow("number") << QByteArray(" 12.34 ") << 0 << 0;
    QTest::newRow("overload") << QByteArray("  O.L  ") << 2 << 1;
    QTest::newRow("negative overload") << QByteArray(" -O.L  ") << 1 << -1;
    // Position does not count: O and L may stand in either order, and the minus may follow them.
    QTest::newRow("L before O") << QByteArray(" L..O  ") << 2 << 1;
    QTest::newRow("minus after the letters") << QByteArray("OL   - ") << 1 << -1;
    QTest::newRow("lower case is no overload") << QByteArray("  o.l  ") << 0 << 0;
    QTest::newRow("O alone") << QByteArray("  O.0  ") << 0 << 0;
    QTest::newRow("zero and L") << QByteArray("  0.L  ") << 0 << 0;
}

void TestMeasurementDecoder::classifyDisplay()
{
    QFETCH(QByteArray, display);
    QFETCH(int, result);
    QFETCH(int, overload);
    // The :: is needed because inside this class the plain name means the test method. The frame
    // and the bare text of one display must give the same class.
    QCOMPARE(::classifyDisplay(buildReplyFrame(6, '2', display)), result);
    QCOMPARE(classifyDisplayText(QString::fromLatin1(display)), result);
    QCOMPARE(overloadOfClass(result), overload);
}

void TestMeasurementDecoder::tableSwitchTakesEffectForNextReply()
{
    ModeTables tables;
    const QByteArray acdc = buildReplyFrame(25, '2', " 12.34 ");
    // A new ModeTables starts on a table without function 25, so the frame gives nothing until the
    // model is selected. The unique_ptr would delete an unexpected result.
    QVERIFY(!std::unique_ptr<DmmData>(decodeMeasurement(acdc, tables)));
    tables.selectModeTable(QStringLiteral("RX730E"));
    std::unique_ptr<DmmData> data(decodeMeasurement(acdc, tables));
    QVERIFY(data);
    QCOMPARE(data->modeEntry()->name(), QStringLiteral("AC+DC"));
    QCOMPARE(data->modeEntry()->fullScale(), 220);
}

QTEST_GUILESS_MAIN(TestMeasurementDecoder)
#include "TestMeasurementDecoder.moc"
