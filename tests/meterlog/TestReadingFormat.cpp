// SPDX-License-Identifier: MIT
// The forms of a reading for scripts: base values from decoded replies, flags, times across a
// daylight-saving change, JSON objects, InfluxDB lines, Home Assistant's discovery and topic
// names.

#include "DmmData.h"
#include "LocalClock.h"
#include "MeasurementDecoder.h"
#include "ModeTables.h"
#include "ReadingFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <ctime>
#include <memory>

namespace {

// A measurement reply as the meter sends it: function, range character, the seven display
// characters and the three status bytes (the decoder takes verified frames, so no sum).
QByteArray reply(int function, char range, const QByteArray &display, quint8 status1 = 0,
                 quint8 status2 = 0, quint8 status3 = 0)
{
    // The finished frame has 19 bytes: 3 at the head, function, range, 7 for the display, 2 zeros,
    // 3 status bytes and 2 zeros. The display thus starts at offset 5 and the status bytes at
    // offset 14.
    QByteArray frame("\xAB\xCD\x10", 3);
    frame += char(function);
    frame += range;
    // Shorter text is filled with blanks and longer text cut, so the bytes behind it keep their
    // places. " 1.234" has six characters and gets one blank.
    frame += display.leftJustified(ReplyOffset::displayLength, ' ', true);
    frame += QByteArray(2, '\0');
    frame += char(status1);
    frame += char(status2);
    frame += char(status3);
    // Fills the two places at the end of the frame, where no sum is needed.
    frame += QByteArray(2, '\0');
    return frame;
}

} // namespace

// Builds raw replies, runs them through decodeMeasurement and hands the result to the functions in
// reading, so units and flags are tested as they come from the decoder and not from hand-made
// data. The data rows name the raw input and the exact text expected. Tests of pure text or time
// functions skip the decoder. Two tests change the TZ variable and one the default locale; these
// belong to the whole process, so they are changed back before anything is compared.
class TestReadingFormat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void baseValueOfEveryPrefix_data();
    void baseValueOfEveryPrefix();
    void flagsInOrder_data();
    void flagsInOrder();
    void numbersReadBackExactly_data();
    void numbersReadBackExactly();
    void isoTimeAcrossDaylightSaving_data();
    void isoTimeAcrossDaylightSaving();
    void stampsAcrossDaylightSaving_data();
    void stampsAcrossDaylightSaving();
    void jsonHoldsEveryField();
    void topicNames_data();
    void topicNames();
    void influxLines_data();
    void influxLines();
    void discoveryFollowsTheFunction_data();
    void discoveryFollowsTheFunction();
    void runIdsAreRandomHex();

private:
    // tableB picks the mode table of the RX730E instead of the RX730F; function 25 is tested with
    // it.
    std::unique_ptr<DmmData> decode(const QByteArray &frame, bool tableB = false);
    // Built once and shared by the tests. The selected table stays selected between calls, which
    // is why decode() selects one each time.
    ModeTables m_tables;
};

void TestReadingFormat::initTestCase()
{
    // Has to run before the first decode(), which selects among the tables built here.
    m_tables.buildModeTables();
}

std::unique_ptr<DmmData> TestReadingFormat::decode(const QByteArray &frame, bool tableB)
{
    // Selected for both values of tableB, so a row never depends on the table that an earlier row
    // left behind.
    m_tables.selectModeTable(tableB ? QStringLiteral("RX730E") : QStringLiteral("RX730F"));
    // Takes ownership of the decoder's plain pointer. The callers check it for null before they
    // use it.
    return std::unique_ptr<DmmData>(decodeMeasurement(frame, m_tables));
}

// The shown number is scaled by the prefix of its unit, and the unit loses that prefix. The rows
// also fix the text form, which takes an exponent for some values.
void TestReadingFormat::baseValueOfEveryPrefix_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("unit");     // as the meter shows it
    QTest::addColumn<QString>("expected"); // base value text, empty for none
    QTest::addColumn<QString>("baseUnit");

    const QString ohm = QStringLiteral("\u03A9");
    // The second argument is the range, and it decides the prefix within a function: function 9
    // gives nF with '0', uF with '2' and mF with '5'.
    QTest::newRow("V, no prefix") << reply(2, '0', " 1.234") << "V"
                                  << "1.234"
                                  << "V";
    QTest::newRow("V, negative") << reply(2, '1', "-12.34") << "V"
                                 << "-12.34"
                                 << "V";
    // 45.69 mV divided by 1000 is 0.04569 V.
    QTest::newRow("mV") << reply(3, '0', " 45.69") << "mV"
                        << "0.04569"
                        << "V";
    QTest::newRow("uA") << reply(12, '0', " 123.4") << "uA"
                        << "0.0001234"
                        << "A";
    QTest::newRow("mA") << reply(14, '1', "-250.1") << "mA"
                        << "-0.2501"
                        << "A";
    // 12.34 nF is 12.34e-9 F, written with one digit before the point as 1.234e-08.
    QTest::newRow("nF") << reply(9, '0', " 12.34") << "nF"
                        << "1.234e-08"
                        << "F";
    QTest::newRow("uF") << reply(9, '2', " 4.700") << "uF"
                        << "4.7e-06"
                        << "F";
    QTest::newRow("mF") << reply(9, '5', " 1.002") << "mF"
                        << "0.001002"
                        << "F";
    // The meter writes kilo with a capital K, which must be understood as 1000: 1.234 becomes
    // 1234.
    QTest::newRow("KOhm") << reply(6, '1', " 1.234") << QString("K" + ohm) << "1234" << ohm;
    QTest::newRow("MOhm") << reply(6, '4', " 5.678") << QString("M" + ohm) << "5678000" << ohm;
    QTest::newRow("KHz") << reply(4, '3', " 50.01") << "KHz"
                         << "50010"
                         << "Hz";
    // A million is written as 1e+06, while 5.678 megohm above is written out as 5678000. Scripts
    // have to accept both forms.
    QTest::newRow("MHz") << reply(4, '5', " 1.000") << "MHz"
                         << "1e+06"
                         << "Hz";
    // The percent sign is a unit of its own and not a factor: 49.9 stays 49.9.
    QTest::newRow("duty %") << reply(5, '0', " 49.9") << "%"
                            << "49.9"
                            << "%";
    // The meter's unit is the single character U+2103; the base unit is a degree sign followed by
    // C.
    QTest::newRow("Celsius") << reply(10, '0', " 23.5") << QString("\u2103") << "23.5"
                             << QString("\u00B0C");
    // Fahrenheit is not converted to Celsius: both the number and its unit stay Fahrenheit.
    QTest::newRow("Fahrenheit") << reply(11, '0', "-10.2") << QString("\u2109") << "-10.2"
                                << QString("\u00B0F");
    // Without a unit there is still a value, so an empty unit must not be taken for a missing
    // reading.
    QTest::newRow("hFE, no unit") << reply(18, '0', " 123") << ""
                                  << "123"
                                  << "";
    // An overload has no value, yet its base unit is still known from function and range.
    QTest::newRow("overload") << reply(6, '2', "  O.L  ") << QString("K" + ohm) << "" << ohm;
    QTest::newRow("negative overload") << reply(2, '0', " -O.L  ") << "V"
                                       << ""
                                       << "V";
    QTest::newRow("temperature overload")
        << reply(10, '1', "  O.L  ") << QString("\u2103") << "" << QString("\u00B0C");
    // Dashes are neither a number nor an overload, and they must not be read as 0.
    QTest::newRow("dashes, no number") << reply(2, '0', " ----") << "V"
                                       << ""
                                       << "V";
}

void TestReadingFormat::baseValueOfEveryPrefix()
{
    QFETCH(QByteArray, frame);
    QFETCH(QString, unit);
    QFETCH(QString, expected);
    QFETCH(QString, baseUnit);

    const auto data = decode(frame);
    QVERIFY(data);
    QCOMPARE(data->unitText(), unit);
    double value = 0;
    const bool have = reading::baseValue(*data, &value);
    // Rows without a value expect an empty string, and that is what stands here when baseValue()
    // returns false. A value found where none belongs would show up as text.
    QCOMPARE(have ? reading::numberText(value) : QString(), expected);
    if (have)
        QCOMPARE(value, expected.toDouble()); // the nearest double to the displayed decimal
    // Checked with or without a value, since the base unit does not depend on the digits shown.
    QCOMPARE(reading::baseUnit(*data), baseUnit);
}

// The last three arguments of reply() are the status bytes. The rows set bits in them and list the
// flags in the order they must come out: overload first, AC or DC after HOLD.
void TestReadingFormat::flagsInOrder_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("tableB");
    QTest::addColumn<QString>("flags");

    QTest::newRow("none") << reply(2, '0', "1.000") << false << "";
    QTest::newRow("overload") << reply(2, '0', " O.L") << false << "OL";
    // Bit 0x02 of the first status byte is HOLD. The minus sign of the display goes into the
    // overload flag.
    QTest::newRow("negative overload, held") << reply(2, '0', "-O.L", 0x02) << false << "-OL HOLD";
    // 0x09 sets two bits of the first status byte, and both must be reported.
    QTest::newRow("rel and max") << reply(2, '0', "1.000", 0x09) << false << "REL MAX";
    QTest::newRow("min") << reply(2, '0', "1.000", 0x04) << false << "MIN";
    // Flags from the second and the third status byte in one reading: 0x06 and 0x04 together give
    // three flags.
    QTest::newRow("peak max, manual, low battery")
        << reply(2, '0', "1.000", 0, 0x06, 0x04) << false << "P-MAX MANUAL LOWBAT";
    QTest::newRow("peak min") << reply(2, '0', "1.000", 0, 0, 0x02) << false << "P-MIN";
    // With function 25 of the second table, bit 0x08 of the third status byte means that the AC
    // part is shown. The next row leaves it clear and gets DC.
    QTest::newRow("AC+DC showing AC") << reply(25, '0', "1.000", 0, 0, 0x08) << true << "AC";
    QTest::newRow("AC+DC showing DC, held") << reply(25, '0', "1.000", 0x02) << true << "HOLD DC";
}

void TestReadingFormat::flagsInOrder()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, tableB);
    QFETCH(QString, flags);

    const auto data = decode(frame, tableB);
    QVERIFY(data);
    // Joined into one string, so that order, number and spelling are compared at once. No flags
    // give an empty string.
    QCOMPARE(reading::statusFlags(*data).join(' '), flags);
}

// The text must be short and still give back the same number: 0.1 stays "0.1" and is not padded
// with digits.
void TestReadingFormat::numbersReadBackExactly_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("integer") << 1234.0 << "1234";
    QTest::newRow("tenth") << 0.1 << "0.1";
    QTest::newRow("nano") << 12.34e-9 << "1.234e-08";
    QTest::newRow("negative") << -0.2501 << "-0.2501";
    QTest::newRow("mega") << 5678000.0 << "5678000";
    // A third has no short decimal form, so 16 digits are written to get the number back.
    QTest::newRow("third") << 1.0 / 3 << "0.3333333333333333";
}

void TestReadingFormat::numbersReadBackExactly()
{
    QFETCH(double, value);
    QFETCH(QString, text);

    // The program's locale must not turn the point into a comma.
    QLocale::setDefault(QLocale(QLocale::German));
    const QString written = reading::numberText(value);
    // Set back before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the later tests with a German locale.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(written, text);
    bool ok = false;
    QCOMPARE(written.toDouble(&ok), value);
    QVERIFY(ok);
}

void TestReadingFormat::isoTimeAcrossDaylightSaving_data()
{
    QTest::addColumn<QDateTime>("utc");
    QTest::addColumn<QString>("iso");
    QTest::addColumn<QString>("utcText");

    // Central European rules: 02:00 CET becomes 03:00 CEST in March, 03:00 CEST goes back to
    // 02:00 CET in October, so 02:30 local happens twice that night.
    const auto at = [](int month, int day, int h, int m, int ms) {
        // The rows start from UTC because a local time can be ambiguous: 02:30 on the October
        // night names two instants.
        return QDateTime(QDate(2026, month, day), QTime(h, m, 0, ms), Qt::UTC);
    };
    // In winter local time is one hour ahead, so 09:15 UTC reads 10:15+01:00.
    QTest::newRow("winter") << at(1, 15, 9, 15, 123) << "2026-01-15T10:15:00.123+01:00"
                            << "2026-01-15T09:15:00.123Z";
    QTest::newRow("before spring change")
        << at(3, 29, 0, 59, 999) << "2026-03-29T01:59:00.999+01:00"
        << "2026-03-29T00:59:00.999Z";
    // One minute of UTC after the row before, the local clock has gone from 01:59 to 03:00, and no
    // time between 02:00 and 03:00 exists.
    QTest::newRow("after spring change") << at(3, 29, 1, 0, 0) << "2026-03-29T03:00:00.000+02:00"
                                         << "2026-03-29T01:00:00.000Z";
    QTest::newRow("first 02:30 in October")
        << at(10, 25, 0, 30, 5) << "2026-10-25T02:30:00.005+02:00"
        << "2026-10-25T00:30:00.005Z";
    // The same local time as in the row before, one hour later. Nothing but the offset, +01:00
    // instead of +02:00, tells the two apart.
    QTest::newRow("second 02:30 in October")
        << at(10, 25, 1, 30, 5) << "2026-10-25T02:30:00.005+01:00"
        << "2026-10-25T01:30:00.005Z";
}

void TestReadingFormat::isoTimeAcrossDaylightSaving()
{
    QFETCH(QDateTime, utc);
    QFETCH(QString, iso);
    QFETCH(QString, utcText);

    const QByteArray oldZone = qgetenv("TZ");
    // The rules are spelled out, so no zone database is needed. The sign is reversed in this
    // notation: CET-1 is one hour ahead of UTC. M3.5.0 is the last Sunday in March, and M10.5.0/3
    // the last Sunday in October at 03:00.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // Makes the C library read the changed variable; setting it alone may have no effect on later
    // conversions.
    tzset();
    // As the decoder stamps readings: local time.
    const QDateTime local = utc.toLocalTime();
    // The three texts are taken while the test's zone is in force and compared further down, so a
    // failed check cannot return with that zone still set.
    const QString isoText = reading::timeText(local, reading::TimeForm::Iso);
    const QString utcForm = reading::timeText(local, reading::TimeForm::Utc);
    const QString localText = reading::timeText(local, reading::TimeForm::Local);
    qputenv("TZ", oldZone);
    tzset();

    QCOMPARE(isoText, iso);
    QCOMPARE(utcForm, utcText);
    // The local form has neither milliseconds nor offset: the first 19 characters of the ISO text,
    // with a blank in place of the T.
    QCOMPARE(localText, iso.left(19).replace('T', ' '));
    // Read back, the text names the same instant.
    QCOMPARE(QDateTime::fromString(isoText, Qt::ISODateWithMs).toMSecsSinceEpoch(),
             utc.toMSecsSinceEpoch());
}

// Readings stamped as the decoder stamps them, one after the other as a run takes them: the
// zone offset the stamps share must never outlast a change of the clocks.
void TestReadingFormat::stampsAcrossDaylightSaving_data()
{
    // A row is a whole series, because the stamps depend on each other and a single instant would
    // not show an offset kept too long.
    QTest::addColumn<QList<QDateTime>>("utc"); // in the order the readings come
    QTest::addColumn<QStringList>("iso");

    const auto at = [](int month, int day, int h, int m, int s, int ms) {
        return QDateTime(QDate(2026, month, day), QTime(h, m, s, ms), Qt::UTC);
    };
    // Between the second and the third reading one second passes, but the text jumps from
    // 01:59:59.999+01:00 to 03:00:00.999+02:00.
    QTest::newRow("spring, a reading a second")
        << QList<QDateTime>{at(3, 29, 0, 59, 58, 999), at(3, 29, 0, 59, 59, 999),
                            at(3, 29, 1, 0, 0, 999), at(3, 29, 1, 59, 59, 0)}
        << QStringList{"2026-03-29T01:59:58.999+01:00", "2026-03-29T01:59:59.999+01:00",
                       "2026-03-29T03:00:00.999+02:00", "2026-03-29T03:59:59.000+02:00"};
    // The last two readings are a single millisecond apart and already need different offsets. The
    // first one, an hour earlier, gives the stamps an offset to remember.
    QTest::newRow("spring, the last and the first millisecond")
        << QList<QDateTime>{at(3, 28, 23, 59, 59, 999), at(3, 29, 0, 59, 59, 999),
                            at(3, 29, 1, 0, 0, 0)}
        << QStringList{"2026-03-29T00:59:59.999+01:00", "2026-03-29T01:59:59.999+01:00",
                       "2026-03-29T03:00:00.000+02:00"};
    // From the second to the third reading UTC moves on by a minute, while local time falls back
    // from 02:59:30 to 02:00:30.
    QTest::newRow("autumn, a reading a minute")
        << QList<QDateTime>{at(10, 25, 0, 58, 30, 0), at(10, 25, 0, 59, 30, 0),
                            at(10, 25, 1, 0, 30, 0), at(10, 25, 1, 1, 30, 0)}
        << QStringList{"2026-10-25T02:58:30.000+02:00", "2026-10-25T02:59:30.000+02:00",
                       "2026-10-25T02:00:30.000+01:00", "2026-10-25T02:01:30.000+01:00"};
    // The system clock set back across the change, then forward again.
    QTest::newRow("clock set back and forward")
        << QList<QDateTime>{at(3, 29, 1, 30, 0, 0), at(3, 29, 0, 30, 0, 0), at(3, 29, 1, 30, 0, 0),
                            at(3, 28, 12, 0, 0, 0)}
        << QStringList{"2026-03-29T03:30:00.000+02:00", "2026-03-29T01:30:00.000+01:00",
                       "2026-03-29T03:30:00.000+02:00", "2026-03-28T13:00:00.000+01:00"};
}

void TestReadingFormat::stampsAcrossDaylightSaving()
{
    QFETCH(QList<QDateTime>, utc);
    QFETCH(QStringList, iso);

    const QByteArray oldZone = qgetenv("TZ");
    // A named zone this time, whose rules come from the system's zone database.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QStringList isoTexts;
    QStringList localTexts;
    QList<qint64> instants;
    // One loop in the given order, without a reset in between: an offset remembered from one stamp
    // must be right, or be renewed, for the next.
    for (const QDateTime &time : utc) {
        const QDateTime stamp = localTimeAt(time.toMSecsSinceEpoch());
        isoTexts << reading::timeText(stamp, reading::TimeForm::Iso);
        localTexts << reading::timeText(stamp, reading::TimeForm::Local);
        // The instant is checked beside the text, since a stamp could show the right digits and
        // still stand for another moment.
        instants << stamp.toMSecsSinceEpoch();
    }
    // A variable that was not set reads back as a null array. Writing that back would leave an
    // empty TZ, which the C library takes as UTC, so it is removed instead.
    if (oldZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldZone);
    tzset();

    QCOMPARE(isoTexts, iso);
    QStringList wantedLocal;
    QList<qint64> wantedInstants;
    for (int i = 0; i < iso.size(); ++i) {
        // The expected local text is derived from the ISO text, so the rows need to give just one
        // form.
        wantedLocal << iso.at(i).left(19).replace('T', ' ');
        wantedInstants << utc.at(i).toMSecsSinceEpoch();
    }
    QCOMPARE(localTexts, wantedLocal);
    QCOMPARE(instants, wantedInstants);
}

// Checks the complete object for a normal reading, then the fields that turn to null for an
// overload on a bridge without a serial number.
void TestReadingFormat::jsonHoldsEveryField()
{
    // A resistance of 1.234 kilo-ohm with HOLD set, so that shown value, base value and flags all
    // differ from their defaults.
    const auto normal = decode(reply(6, '1', " 1.234", 0x02));
    QVERIFY(normal);
    const reading::Source source{"/dev/hidraw3", "ZK100007", "Zarnik", "Zarnik Microsystems",
                                 "RX730F"};
    // The three values in braces come out as seq, bridge_seq and run.
    const QJsonObject json =
        reading::toJson(*normal, {7, 3, "0123456789abcdef"}, source, reading::TimeForm::Utc);
    // keys() returns the names sorted, so the list has to be in alphabetical order. A field added
    // to toJson() fails here until it is listed too.
    QCOMPARE(json.keys(),
             QStringList({"base_unit", "bridge_seq", "device", "display", "flags", "function",
                          "range", "run", "seq", "serial", "time", "time_ms", "unit", "value"}));
    QCOMPARE(json.value("seq").toInt(), 7);
    QCOMPARE(json.value("bridge_seq").toInt(), 3);
    QCOMPARE(json.value("run").toString(), QString("0123456789abcdef"));
    QCOMPARE(json.value("device").toString(), QString("/dev/hidraw3"));
    QCOMPARE(json.value("serial").toString(), QString("ZK100007"));
    QCOMPARE(json.value("function").toString(), QString("RES"));
    QCOMPARE(json.value("range").toString(), QString("6"));
    // A number is given without the blanks of the display; the unit and the value in base units
    // follow separately.
    QCOMPARE(json.value("display").toString(), QString("1.234"));
    QCOMPARE(json.value("unit").toString(), QString("K\u03A9"));
    QCOMPARE(json.value("value").toDouble(), 1234.0);
    QCOMPARE(json.value("base_unit").toString(), QString("\u03A9"));
    QCOMPARE(json.value("flags").toArray(), QJsonArray({"HOLD"}));
    QVERIFY(json.value("time").toString().endsWith('Z'));
    // The same instant in both forms, to the millisecond, as an integer a script can compare.
    const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Compact);
    // Looks at the written text, because reading the number back would accept 1.7e+12 as well. The
    // comma after it shows that no fraction follows.
    QVERIFY2(text.contains("\"time_ms\":" + QByteArray::number(normal->time().toMSecsSinceEpoch()) +
                           ','),
             text.constData());
    QCOMPARE(
        QDateTime::fromString(json.value("time").toString(), Qt::ISODateWithMs).toMSecsSinceEpoch(),
        qint64(json.value("time_ms").toDouble()));
    // "value" sorts last and so ends the object. A whole number is written as 1234, without a
    // point.
    QVERIFY2(text.endsWith("\"value\":1234}"), text.constData());

    const auto overload = decode(reply(6, '1', " -O.L"));
    QVERIFY(overload);
    const QJsonObject over =
        reading::toJson(*overload, {8, 1, "x"}, {"/dev/hidraw3"}, reading::TimeForm::Iso);
    // A missing key would be undefined and not null, so this also proves that the key is there.
    QVERIFY(over.value("value").isNull());
    // A bridge without a serial number says so, rather than an empty name.
    QVERIFY(over.value("serial").isNull());
    // An overload keeps its display text as sent: " -O.L" was filled up to seven characters, and
    // the two blanks remain.
    QCOMPARE(over.value("display").toString(), QString(" -O.L  "));
    QCOMPARE(over.value("flags").toArray(), QJsonArray({"-OL"}));
}

void TestReadingFormat::topicNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("byPath");
    QTest::addColumn<QString>("topic");

    QTest::newRow("hidraw") << "/dev/hidraw0"
                            << "" << false << "hidraw0";
    // The /dev/ in front is dropped, and a slash left inside becomes an underscore so that it does
    // not open another topic level.
    QTest::newRow("virtual bench") << "/dev/virtual/hidraw1"
                                   << "" << false << "virtual_hidraw1";
    // Plus and hash are wildcards in MQTT. They and the blank turn into one underscore each.
    QTest::newRow("wildcards and blanks") << "/dev/a+b#c d"
                                          << "" << false << "a_b_c_d";
    // Other paths are kept whole, so the leading slash shows as an underscore too. Hyphen and dot
    // are left as they are.
    QTest::newRow("not under /dev") << "/run/usb/1-2:1.0"
                                    << "" << false << "_run_usb_1-2_1.0";
    QTest::newRow("serial") << "/dev/hidraw0"
                            << "ZK100001" << false << "ZK100001";
    // byPath is the stronger choice: the path is used although a serial number exists.
    QTest::newRow("serial, by path") << "/dev/hidraw0"
                                     << "ZK100001" << true << "hidraw0";
    // A serial number is the device's own text: it must not open or split a topic level.
    QTest::newRow("serial with wildcards") << "/dev/hidraw0"
                                           << "A+B#C/D" << false << "A_B_C_D";
    // Blanks at the ends are replaced and not trimmed.
    QTest::newRow("serial with blanks and dots") << "/dev/hidraw0"
                                                 << " 00.A3 " << false << "_00.A3_";
    // One character beyond ASCII becomes one underscore, although it takes two bytes in UTF-8.
    QTest::newRow("serial beyond ASCII") << "/dev/hidraw0"
                                         << "\u00B5-7" << false << "_-7";
}

void TestReadingFormat::topicNames()
{
    QFETCH(QString, path);
    QFETCH(QString, serial);
    QFETCH(bool, byPath);
    QFETCH(QString, topic);
    // topicName() knows just the path, so it is compared where there is no serial number.
    // topicId() must give the same name there, as it falls back to the path.
    if (serial.isEmpty() && !byPath)
        QCOMPARE(reading::topicName(path), topic);
    QCOMPARE(reading::topicId({path, serial}, byPath), topic);
}

void TestReadingFormat::influxLines_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QByteArray>("tagsAndFields");

    // Tags come first, then a blank, then the field. The ohm sign is given as its two UTF-8 bytes,
    // and the value is in base units: 1234, not 1.234.
    QTest::newRow("kilo-ohm in ohm") << reply(6, '1', " 1.234") << "/dev/hidraw3"
                                     << "ZK100007"
                                     << QByteArray("meter,bridge=/dev/hidraw3,serial=ZK100007,"
                                                   "function=RES,base_unit=\xCE\xA9 value=1234");
    // Blank, comma and equals sign separate the parts of a line, so inside a tag value each gets a
    // backslash.
    QTest::newRow("escaped tags")
        << reply(2, '1', " 1.500") << "/dev/my meters/a,b=c"
        << "S N=1,2"
        << QByteArray("meter,bridge=/dev/my\\ meters/a\\,b\\=c,serial=S\\ N\\=1\\,2,function=DCV,"
                      "base_unit=V value=1.5");
    // InfluxDB does not accept an empty tag value, so the whole serial tag is left out.
    QTest::newRow("no serial: no empty tag")
        << reply(2, '1', " 1.500") << "/dev/hidraw0"
        << "" << QByteArray("meter,bridge=/dev/hidraw0,function=DCV,base_unit=V value=1.5");
    // A line needs at least one field. Without a value it carries overload=true, and the minus
    // sign of the display is not kept.
    QTest::newRow("overload") << reply(6, '1', " -O.L") << "/dev/hidraw0"
                              << ""
                              << QByteArray("meter,bridge=/dev/hidraw0,function=RES,"
                                            "base_unit=\xCE\xA9 overload=true");
}

void TestReadingFormat::influxLines()
{
    QFETCH(QByteArray, frame);
    QFETCH(QString, path);
    QFETCH(QString, serial);
    QFETCH(QByteArray, tagsAndFields);

    const auto data = decode(frame);
    QVERIFY(data);
    // The reading is stamped while it is decoded, so its time is not known to the rows. The test
    // appends it from the same data object.
    const QByteArray line = reading::influxLine(*data, {path, serial});
    // Nanoseconds since the epoch, the reading's own millisecond.
    QCOMPARE(line, tagsAndFields + ' ' + QByteArray::number(data->time().toMSecsSinceEpoch()) +
                       "000000\n");
}

// The unit column holds the base unit, since that is what the published value is in: a reading in
// mV is announced in V.
void TestReadingFormat::discoveryFollowsTheFunction_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("deviceClass"); // empty: none

    QTest::newRow("V") << reply(2, '1', " 1.500") << "V"
                       << "voltage";
    QTest::newRow("mV in V") << reply(3, '0', " 45.69") << "V"
                             << "voltage";
    QTest::newRow("mA in A") << reply(14, '1', "-250.1") << "A"
                             << "current";
    QTest::newRow("KHz in Hz") << reply(4, '3', " 50.01") << "Hz"
                               << "frequency";
    QTest::newRow("Celsius") << reply(10, '0', " 23.5") << "\u00B0C"
                             << "temperature";
    QTest::newRow("Fahrenheit") << reply(11, '0', "-10.2") << "\u00B0F"
                                << "temperature";
    // Resistance, capacitance, duty cycle and hFE are announced without a device class.
    QTest::newRow("ohm, no class") << reply(6, '1', " 1.234") << "\u03A9"
                                   << "";
    QTest::newRow("farad, no class") << reply(9, '0', " 12.34") << "F"
                                     << "";
    QTest::newRow("duty, no class") << reply(5, '0', " 49.9") << "%"
                                    << "";
    QTest::newRow("hFE, no unit, no class") << reply(18, '0', " 123") << ""
                                            << "";
}

void TestReadingFormat::discoveryFollowsTheFunction()
{
    QFETCH(QByteArray, frame);
    QFETCH(QString, unit);
    QFETCH(QString, deviceClass);

    const auto data = decode(frame);
    QVERIFY(data);
    QCOMPARE(reading::baseUnit(*data), unit);
    // The dot in this serial number shows where a name is kept and where it is changed: topics and
    // the device name keep it, the IDs get an underscore.
    const reading::Source source{"/dev/hidraw3", "ZK1000.7", "Zarnik", "Zarnik Microsystems",
                                 "RX730F"};
    const QJsonObject config = reading::discoveryConfig(
        *data, source, "ZK1000.7", "lab/ZK1000.7/reading", "lab/ZK1000.7/status");
    // Home Assistant's IDs take no dot.
    QCOMPARE(config.value("unique_id").toString(), QString("meterdesk_ZK1000_7"));
    // The topic contains the same ID as unique_id. If the two were formed differently, one meter
    // could appear under two names.
    QCOMPARE(reading::discoveryTopic("homeassistant", "ZK1000.7"),
             QString("homeassistant/sensor/meterdesk_ZK1000_7/config"));
    QCOMPARE(config.value("state_topic").toString(), QString("lab/ZK1000.7/reading"));
    // Picks the key "value" out of the reading's JSON object, so renaming that key in toJson()
    // would break this template.
    QCOMPARE(config.value("value_template").toString(), QString("{{ value_json.value }}"));
    QCOMPARE(config.value("availability_topic").toString(), QString("lab/ZK1000.7/status"));
    // These have to be the very words that are published on the status topic.
    QCOMPARE(config.value("payload_available").toString(), QString("online"));
    QCOMPARE(config.value("payload_not_available").toString(), QString("offline"));
    // A missing unit must leave the key out. The text comparison alone could not tell, as a
    // missing key also reads as an empty string; the same holds for device_class.
    QCOMPARE(config.contains("unit_of_measurement"), !unit.isEmpty());
    QCOMPARE(config.value("unit_of_measurement").toString(), unit);
    QCOMPARE(config.contains("device_class"), !deviceClass.isEmpty());
    QCOMPARE(config.value("device_class").toString(), deviceClass);
    const QJsonObject device = config.value("device").toObject();
    QCOMPARE(device.value("identifiers").toArray(), QJsonArray({"meterdesk_ZK1000_7"}));
    QCOMPARE(device.value("model").toString(), QString("RX730F"));
    QCOMPARE(device.value("manufacturer").toString(), QString("Zarnik Microsystems"));
    QVERIFY(device.value("name").toString().contains("ZK1000.7"));
}

void TestReadingFormat::runIdsAreRandomHex()
{
    const QString first = reading::newRunId();
    // Exactly 16 lower-case hex digits, which is 64 bits; the anchors rule out anything before or
    // after them.
    QVERIFY2(QRegularExpression("^[0-9a-f]{16}$").match(first).hasMatch(), qPrintable(first));
    // A fixed or merely repeated ID would fail here. Two random ones being equal has a chance of 1
    // in 2 to the power of 64.
    QVERIFY(reading::newRunId() != first);
}

// No window is needed, so the tests also run without a display.
QTEST_GUILESS_MAIN(TestReadingFormat)
#include "TestReadingFormat.moc"
