// SPDX-License-Identifier: MIT
// The virtual meter behind a bridge: its replies, its display and its remote-control codes.

#include "BenchClient.h"

#include <QtTest>

using namespace benchclient;
using meterbench::BridgeKind;
using meterbench::MaxMin;
using meterbench::MeterVariant;
using meterbench::Peak;

// Lets MeterVariant travel through QTest's data tables: addColumn and QFETCH hold their values by
// metatype, so the enum has to be known to Qt at file scope before any test uses it.
Q_DECLARE_METATYPE(MeterVariant)

namespace {

// A Zarnik bridge at 9600 baud with an exact, steady reading.
struct Meter
{
    // Attaches a meter to the bench, opens it and sets the baud rate. A failed open or baud change
    // leaves ready false instead of throwing, so each test checks ready before it sends anything.
    explicit Meter(MeterVariant variant = MeterVariant::A, int function = 2)
    {
        id = attach(BridgeKind::Zarnik, variant, function);
        // With no noise the display text is the same on every poll, so tests can compare it
        // character by character. Tests that need noise turn it on again afterwards.
        meterbench::setNoise(id, 0);
        meterbench::setReplyDelay(id, 5);
        device = open(id);
        if (device)
            ready = setZarnikBaud(device, 9600);
    }
    // The fixture owns the open handle and must not be copied, or two destructors would close the
    // same one.
    ~Meter() { mp_hid_close(device); }
    // Sends one code and returns whatever bytes came back within the time limit. The result may be
    // empty or malformed, so callers check it with isFrame. Tests that expect silence pass a short
    // limit to keep the run quick.
    Bytes send(uint8_t code, int withinMs = 500)
    {
        return exchange(BridgeKind::Zarnik, device, code, withinMs);
    }
    // Can be called again while the meter runs; the next measurement request then reads the new
    // level, unless hold is on.
    void steady(double level) { meterbench::setSignal(id, {level, 0, 10}); }

    int id = -1;
    mp_hid_device *device = nullptr;
    bool ready = false;
};

} // namespace

// Each test attaches its own meter, drives it through the bridge as a client would, and checks the
// reply bytes. Where the reply can't show the effect, it also reads the state and fault counters
// straight from the bench. Code 0x5E asks for a measurement; the other valid codes used here act
// as key presses and are only acknowledged.
class TestVirtualMeter : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this before each test function and each data row, so no meter, fault or counter
    // carries over from the row before.
    void init() { emptyBench(); }

    // Levels are in base units and the display is scaled to the range: 0.0123 in function 3 shows
    // as 12.30, and 100e-9 in function 9 as 100.0. The display is exactly seven characters,
    // padding included, so the blanks in these strings matter.
    void display_data()
    {
        QTest::addColumn<MeterVariant>("variant");
        QTest::addColumn<int>("function");
        QTest::addColumn<double>("level");
        QTest::addColumn<char>("range");
        QTest::addColumn<QString>("display");

        const MeterVariant A = MeterVariant::A;
        const MeterVariant B = MeterVariant::B;
        // Variant A leaves the seventh character blank and keeps the first for the sign, so 12.34
        // and -12.34 put their digits in the same columns.
        QTest::newRow("DCV 6 V range") << A << 2 << 3.3 << '0' << " 3.300 ";
        QTest::newRow("DCV 60 V range") << A << 2 << 12.34 << '1' << " 12.34 ";
        QTest::newRow("DCV negative") << A << 2 << -12.34 << '1' << "-12.34 ";
        QTest::newRow("DCV 1000 V range") << A << 2 << 750.0 << '3' << "   750 ";
        // No higher range is left for 1200, so the range stays at '3' and the text turns to O.L,
        // with a minus sign when the level is below the bottom.
        QTest::newRow("DCV over the top") << A << 2 << 1200.0 << '3' << "  O.L  ";
        QTest::newRow("DCV under the bottom") << A << 2 << -1200.0 << '3' << " -O.L  ";
        QTest::newRow("DCmV") << A << 3 << 0.0123 << '0' << " 12.30 ";
        QTest::newRow("RES kilo") << A << 6 << 4700.0 << '1' << " 4.700 ";
        QTest::newRow("CAP nano") << A << 9 << 100e-9 << '1' << " 100.0 ";
        QTest::newRow("Temperature") << A << 10 << 23.5 << '0' << "  23.5 ";
        QTest::newRow("Temperature high range") << A << 10 << 450.0 << '1' << "   450 ";
        QTest::newRow("Temperature too hot") << A << 10 << 1200.0 << '1' << "  O.L  ";
        // The lower limit is not the mirror of the upper one: 450 still gives a number, while -55
        // is already an overload, shown on the lowest range.
        QTest::newRow("Temperature too cold") << A << 10 << -55.0 << '0' << " -O.L  ";
        QTest::newRow("hFE") << A << 18 << 150.0 << '0' << "   150 ";
        QTest::newRow("Duty Cycle") << A << 5 << 50.0 << '0' << "  50.0 ";
        // The same 3.3 that variant A shows on range '0' needs range '1' here, as this variant's
        // lowest range is smaller. The digits also reach into the seventh character.
        QTest::newRow("B DCV 22 V range") << B << 2 << 3.3 << '1' << "  3.300";
        QTest::newRow("B DCV 2 V range") << B << 2 << 1.2345 << '0' << " 1.2345";
        QTest::newRow("B FREQ mega") << B << 4 << 150e6 << '7' << " 150.00";
        QTest::newRow("B AC+DC") << B << 25 << 5.0 << '1' << "  5.000";
    }
    void display()
    {
        QFETCH(MeterVariant, variant);
        QFETCH(int, function);
        QFETCH(double, level);
        QFETCH(char, range);
        QFETCH(QString, display);
        Meter meter(variant, function);
        QVERIFY(meter.ready);
        meter.steady(level);
        const Bytes reply = meter.send(0x5E);
        QVERIFY(isFrame(reply));
        // Byte 3 holds the function as a plain number, byte 4 the range as an ASCII digit, and
        // bytes 5 to 11 the display text. The size is checked first so that the reads below stay
        // inside the reply.
        QCOMPARE(reply.size(), size_t(19));
        QCOMPARE(int(reply[3]), function);
        QCOMPARE(char(reply[4]), range);
        QCOMPARE(QString::fromLatin1(reinterpret_cast<const char *>(reply.data() + 5), 7), display);
    }

    // Auto range picks the range for the reading with its noise: near full scale it moves up
    // a range instead of showing O.L.
    void autoRangeNearFullScale_data()
    {
        QTest::addColumn<MeterVariant>("variant");
        QTest::addColumn<double>("level");
        QTest::newRow("A DCV 5.999") << MeterVariant::A << 5.999;
        QTest::newRow("A DCV -5.999") << MeterVariant::A << -5.999;
        QTest::newRow("B DCV 1.9999") << MeterVariant::B << 1.9999;
    }
    void autoRangeNearFullScale()
    {
        QFETCH(MeterVariant, variant);
        QFETCH(double, level);
        Meter meter(variant, 2);
        QVERIFY(meter.ready);
        meter.steady(level);
        // Undoes the zero noise set by the fixture; without noise, a level just under full scale
        // would never be pushed across the limit.
        meterbench::setNoise(meter.id, 0.0005);
        QSet<char> ranges;
        // One reply could miss the noise peak that crosses the limit, so many are taken and each
        // must show a number.
        for (int i = 0; i < 40; ++i) {
            const Bytes reply = meter.send(0x5E);
            QVERIFY(isFrame(reply));
            const QString display =
                QString::fromLatin1(reinterpret_cast<const char *>(reply.data() + 5), 7);
            QVERIFY2(!display.contains(QLatin1String("O.L")), qPrintable(display));
            ranges << char(reply[4]);
        }
        // Either range is right for a given reading, depending on its noise, but nothing beyond
        // the two lowest is.
        QVERIFY(ranges.size() <= 2 && (ranges - QSet<char>{'0', '1'}).isEmpty());
    }

    // Each code is acknowledged and changes the state its name says; the next measurement
    // reply carries the change in its status bytes.
    void remoteCodes_data()
    {
        // Each row is a run of key presses, the state it must end in and the status bytes that
        // report it. No row sets a signal, so endRange relies on the default level of the
        // function: range 0 for function 2 on variant A, range 2 for function 0.
        QTest::addColumn<MeterVariant>("variant");
        QTest::addColumn<int>("function");
        QTest::addColumn<QByteArray>("codes");
        QTest::addColumn<int>("endFunction");
        QTest::addColumn<int>("endRange");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QByteArray>("status"); // bytes 14, 15 and 16 of the next reply

        const MeterVariant A = MeterVariant::A;
        const MeterVariant B = MeterVariant::B;
        // Used for both the key codes and the expected status. "4a4a" is two presses of 0x4A, and
        // "020000" means 0x02 in byte 14 with bytes 15 and 16 clear.
        auto codes = [](const char *hex) { return QByteArray::fromHex(hex); };
        QTest::newRow("hold") << A << 2 << codes("4a") << 2 << 0 << false << codes("020000");
        QTest::newRow("hold twice")
            << A << 2 << codes("4a4a") << 2 << 0 << false << codes("000000");
        // Rel sets 0x01 in byte 14 and also fixes the range, which is the 0x04 in byte 15. A
        // second press clears only the first of these, so the meter stays in manual range.
        QTest::newRow("rel") << A << 2 << codes("48") << 2 << 0 << true << codes("010400");
        QTest::newRow("rel twice") << A << 2 << codes("4848") << 2 << 0 << true << codes("000400");
        QTest::newRow("manual range") << A << 2 << codes("46") << 2 << 0 << true << codes("000400");
        // The first press only fixes the present range; each further one moves up a step. Two
        // presses therefore end on range 1, and five go 0, 1, 2, 3 and back to 0.
        QTest::newRow("manual range steps")
            << A << 2 << codes("4646") << 2 << 1 << true << codes("000400");
        QTest::newRow("manual range wraps")
            << A << 2 << codes("4646464646") << 2 << 0 << true << codes("000400");
        QTest::newRow("auto range")
            << A << 2 << codes("464647") << 2 << 0 << false << codes("000000");
        // Maximum is 0x08 and minimum 0x04 in byte 14, and the same key moves from one to the
        // other. Leaving with 0x42 keeps the manual range.
        QTest::newRow("max") << A << 2 << codes("41") << 2 << 0 << true << codes("080400");
        QTest::newRow("min") << A << 2 << codes("4141") << 2 << 0 << true << codes("040400");
        QTest::newRow("exit max/min")
            << A << 2 << codes("4142") << 2 << 0 << true << codes("000400");
        // Peak mode reports in byte 16 instead, 0x04 for maximum and 0x02 for minimum.
        QTest::newRow("peak max") << A << 2 << codes("4d") << 2 << 0 << true << codes("000404");
        QTest::newRow("peak min") << A << 2 << codes("4d4d") << 2 << 0 << true << codes("000402");
        QTest::newRow("exit peak") << A << 2 << codes("4d4e") << 2 << 0 << true << codes("000400");
        // The two modes exclude each other: byte 14 is clear again once the peak key is pressed.
        QTest::newRow("peak leaves max/min")
            << A << 2 << codes("414d") << 2 << 0 << true << codes("000404");
        // The light has no bit in the status bytes, so only the bench state can show that the
        // press worked.
        QTest::newRow("light") << A << 2 << codes("4b") << 2 << 0 << false << codes("000000");
        QTest::newRow("Hz to duty cycle")
            << A << 4 << codes("49") << 5 << 0 << false << codes("000000");
        QTest::newRow("duty cycle to Hz")
            << A << 4 << codes("4949") << 4 << 0 << false << codes("000000");
        // From function 0 the key walks through 22 and 23 and back to 0, where auto range finds
        // range 2 again.
        QTest::newRow("ACV to its frequency")
            << A << 0 << codes("49") << 22 << 0 << false << codes("000000");
        QTest::newRow("frequency to duty")
            << A << 0 << codes("4949") << 23 << 0 << false << codes("000000");
        QTest::newRow("back to ACV")
            << A << 0 << codes("494949") << 0 << 2 << false << codes("000000");
        QTest::newRow("Hz on DCV does nothing")
            << A << 2 << codes("49") << 2 << 0 << false << codes("000000");
        QTest::newRow("select RES group")
            << A << 6 << codes("4c") << 7 << 0 << false << codes("000000");
        QTest::newRow("select cycles back")
            << A << 6 << codes("4c4c4c4c") << 6 << 1 << false << codes("000000");
        // Changing the function drops the hold, so the 0x02 in byte 14 is gone although hold was
        // never pressed a second time.
        QTest::newRow("select ends hold")
            << A << 6 << codes("4a4c") << 7 << 0 << false << codes("000000");
        QTest::newRow("B select DCV to AC+DC")
            << B << 2 << codes("4c") << 25 << 1 << false << codes("000000");
        // The second press keeps function 25 and range 1 and only sets 0x08 in byte 16; the third
        // leaves for function 2. A check of the function alone would miss this step.
        QTest::newRow("B AC+DC showing AC")
            << B << 2 << codes("4c4c") << 25 << 1 << false << codes("000008");
        QTest::newRow("B back to DCV")
            << B << 2 << codes("4c4c4c") << 2 << 1 << false << codes("000000");
        QTest::newRow("B ACV to LPF")
            << B << 0 << codes("4c") << 24 << 2 << false << codes("000000");
    }
    void remoteCodes()
    {
        QFETCH(MeterVariant, variant);
        QFETCH(int, function);
        QFETCH(QByteArray, codes);
        QFETCH(int, endFunction);
        QFETCH(int, endRange);
        QFETCH(bool, manual);
        QFETCH(QByteArray, status);
        Meter meter(variant, function);
        QVERIFY(meter.ready);

        // Codes go out one at a time, each waiting for its acknowledgement, so that every press is
        // handled before the next one is sent.
        for (char code : codes) {
            const Bytes ack = meter.send(uint8_t(code));
            QVERIFY(isFrame(ack));
            // An acknowledgement carries 0xFF where a measurement reply has its function number,
            // so the two can't be mistaken for each other.
            QCOMPARE(ack[3], uint8_t(0xFF));
        }
        const meterbench::MeterState state = meterbench::meterState(meter.id);
        // A press that changes nothing is acknowledged as well, as in the row that sends 0x49 in
        // function 2.
        QCOMPARE(state.acknowledgements, uint64_t(codes.size()));
        QCOMPARE(state.function, endFunction);
        QCOMPARE(state.manualRange, manual);
        // Each 0x4B toggles the light, so an odd number of presses leaves it on and rows without
        // that code expect it off.
        QCOMPARE(state.light, codes.count('\x4b') % 2 == 1);

        const Bytes reply = meter.send(0x5E);
        QVERIFY(isFrame(reply));
        QCOMPARE(int(reply[3]), endFunction);
        QCOMPARE(int(reply[4]), '0' + endRange);
        // Compared as hex text so that a failure prints readable bytes.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(reply.data() + 14), 3).toHex(),
                 status.toHex());
    }

    void holdFreezesTheDisplay()
    {
        Meter meter;
        QVERIFY(meter.ready);
        meter.steady(1.5);
        QVERIFY(isFrame(meter.send(0x4A)));
        // The signal moves while the display is held; the reply must still show 1.500, and 4.500
        // once the second press releases it.
        meter.steady(4.5);
        const Bytes held = meter.send(0x5E);
        QCOMPARE(QString::fromLatin1(reinterpret_cast<const char *>(held.data() + 5), 7),
                 QString(" 1.500 "));
        QVERIFY(isFrame(meter.send(0x4A)));
        const Bytes live = meter.send(0x5E);
        QCOMPARE(QString::fromLatin1(reinterpret_cast<const char *>(live.data() + 5), 7),
                 QString(" 4.500 "));
    }

    void relShowsTheDifference()
    {
        Meter meter;
        QVERIFY(meter.ready);
        meter.steady(2.0);
        // The reading at this moment becomes the reference, so the level has to be set before the
        // code is sent. Afterwards 2.25 - 2.0 shows as 0.250.
        QVERIFY(isFrame(meter.send(0x48)));
        meter.steady(2.25);
        const Bytes reply = meter.send(0x5E);
        QCOMPARE(QString::fromLatin1(reinterpret_cast<const char *>(reply.data() + 5), 7),
                 QString(" 0.250 "));
    }

    void maxMinKeepsTheExtremes()
    {
        Meter meter;
        QVERIFY(meter.ready);
        meter.steady(2.0);
        QVERIFY(isFrame(meter.send(0x41)));
        QVERIFY(isFrame(meter.send(0x5E)));
        meter.steady(3.0);
        // Polled at 3.0 so that this level is read before the signal drops; the maximum must then
        // outlast the fall to 1.0.
        QVERIFY(isFrame(meter.send(0x5E)));
        meter.steady(1.0);
        const Bytes max = meter.send(0x5E);
        QCOMPARE(QString::fromLatin1(reinterpret_cast<const char *>(max.data() + 5), 7),
                 QString(" 3.000 "));
        // Switching to the minimum must not start a new record: 1.0 was read while the maximum was
        // on display.
        QVERIFY(isFrame(meter.send(0x41)));
        const Bytes min = meter.send(0x5E);
        QCOMPARE(QString::fromLatin1(reinterpret_cast<const char *>(min.data() + 5), 7),
                 QString(" 1.000 "));
    }

    // Manual range keeps the range and shows O.L when the reading outgrows it.
    void manualRangeOverloads()
    {
        Meter meter;
        QVERIFY(meter.ready);
        meter.steady(3.0);
        // Fixes the range that 3.0 chose, '0'. Left on auto, the -8.0 that follows would move up a
        // range and show a number.
        QVERIFY(isFrame(meter.send(0x46)));
        meter.steady(-8.0);
        const Bytes reply = meter.send(0x5E);
        QCOMPARE(char(reply[4]), '0');
        QCOMPARE(QString::fromLatin1(reinterpret_cast<const char *>(reply.data() + 5), 7),
                 QString(" -O.L  "));
    }

    void batteryLowBit()
    {
        Meter meter;
        QVERIFY(meter.ready);
        meterbench::setBatteryLow(meter.id, true);
        const Bytes reply = meter.send(0x5E);
        // Compares the whole byte, so it also shows that the manual range bit, 0x04, stays clear.
        QCOMPARE(reply[15], uint8_t(0x02));
    }

    void badRequestsAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("badFrames");
        // A request is the header ab cd, a length, the code and a two-byte sum of all bytes before
        // it: ab + cd + 03 + 5e = 01d9, so 01d8 is one off. The length counts the code and the
        // sum, 3 for a one-byte request. fromHex skips the blanks inside some of these strings.
        QTest::newRow("wrong sum") << QByteArray::fromHex("abcd035e01d8") << 1;
        // Without the header nothing is taken as the start of a frame, so there is no bad frame to
        // count.
        QTest::newRow("wrong header") << QByteArray::fromHex("abce035e01d9") << 0;
        // This row and the next have correct sums (01cb and 0238). They are well-formed frames
        // that the meter doesn't know, and so don't count as bad.
        QTest::newRow("unknown code") << QByteArray::fromHex("abcd0350 01cb") << 0;
        QTest::newRow("two-byte payload") << QByteArray::fromHex("abcd045e5e0238") << 0;
        // A length of 2 has room for the sum but for no code, which makes the frame itself bad.
        QTest::newRow("length too small") << QByteArray::fromHex("abcd0201 7b") << 1;
    }
    void badRequestsAreIgnored()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, badFrames);
        Meter meter;
        QVERIFY(meter.ready);
        // Sent as raw bytes, because send() takes only a code and leaves no way to spoil the
        // frame.
        QVERIFY(sendUart(BridgeKind::Zarnik, meter.device, Bytes(request.begin(), request.end())));
        // The fixture sets a reply delay of 5 ms, so 80 ms of silence is long enough to show that
        // no answer is coming.
        QVERIFY(receiveUart(BridgeKind::Zarnik, meter.device, 80).empty());
        const meterbench::MeterState state = meterbench::meterState(meter.id);
        QCOMPARE(int(state.badFrames), badFrames);
        QCOMPARE(state.polls, uint64_t(0));
        QCOMPARE(state.acknowledgements, uint64_t(0));
        // The meter still answers the next good request.
        QVERIFY(isFrame(meter.send(0x5E)));
    }

    void faultsShapeTheReplies()
    {
        Meter meter;
        QVERIFY(meter.ready);

        meterbench::Faults faults;
        // The count is used up by the reply it spoils, so the next request is answered normally.
        // The same holds for corruptReplies below.
        faults.dropReplies = 1;
        meterbench::setFaults(meter.id, faults);
        QVERIFY(meter.send(0x5E, 100).empty());
        QVERIFY(isFrame(meter.send(0x5E)));

        faults = {};
        faults.corruptReplies = 1;
        meterbench::setFaults(meter.id, faults);
        Bytes reply = meter.send(0x5E, 150);
        QCOMPARE(reply.size(), size_t(19));
        QVERIFY(!isFrame(reply));
        QVERIFY(isFrame(meter.send(0x5E)));

        // Starts from empty faults so that only the fault under test is set.
        faults = {};
        faults.strayBytes = {0x00, 0x11};
        meterbench::setFaults(meter.id, faults);
        reply = meter.send(0x5E, 150);
        // The two stray bytes come ahead of the 19-byte reply, and the frame behind them is
        // intact. They are sent once and then cleared from the faults.
        QCOMPARE(reply.size(), size_t(21));
        QVERIFY(isFrame(Bytes(reply.begin() + 2, reply.end())));
        QVERIFY(meterbench::faults(meter.id).strayBytes.empty());

        faults = {};
        faults.silent = true;
        meterbench::setFaults(meter.id, faults);
        QVERIFY(meter.send(0x5E, 100).empty());
        // Six measurement requests went out in this test, including those whose reply was dropped
        // or withheld: a fault changes the reply, not the counting of the request.
        QCOMPARE(meterbench::meterState(meter.id).polls, uint64_t(6));
    }

    void splitReplyComesInSeveralReports()
    {
        Meter meter;
        QVERIFY(meter.ready);
        meterbench::Faults faults;
        faults.splitReplies = 3;
        meterbench::setFaults(meter.id, faults);
        // Sent and received in separate steps because receiveUart can count the reports, which
        // send() doesn't pass on.
        QVERIFY(sendUart(BridgeKind::Zarnik, meter.device, requestFrame(0x5E)));
        int reports = 0;
        const Bytes reply = receiveUart(BridgeKind::Zarnik, meter.device, 500, &reports);
        QVERIFY(isFrame(reply));
        QCOMPARE(reports, 3);
    }

    void slowReplyComesLate()
    {
        Meter meter;
        QVERIFY(meter.ready);
        meterbench::Faults faults;
        faults.slowReplies = 1;
        // Has to stay well below the 500 ms that send() waits by default, or the late reply would
        // be missed altogether.
        faults.slowReplyMs = 150;
        meterbench::setFaults(meter.id, faults);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(isFrame(meter.send(0x5E)));
        QVERIFY2(clock.elapsed() >= 150, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(meterbench::faults(meter.id).slowReplies, 0);
    }

    // A steady default signal still moves: readings follow a smooth curve with noise.
    void defaultSignalMoves()
    {
        // Attached by hand because the Meter fixture turns the noise off, and this test is about
        // the signal as it is by default.
        const int id = attach(BridgeKind::Zarnik);
        meterbench::setReplyDelay(id, 1);
        mp_hid_device *device = open(id);
        QVERIFY(device && setZarnikBaud(device, 9600));
        QSet<QString> seen;
        for (int i = 0; i < 8; ++i) {
            const Bytes reply = exchange(BridgeKind::Zarnik, device, 0x5E);
            QVERIFY(isFrame(reply));
            seen.insert(QString::fromLatin1(reinterpret_cast<const char *>(reply.data() + 5), 7));
        }
        // Two different texts among eight are enough; the readings themselves are not predictable.
        QVERIFY(seen.size() > 1);
        mp_hid_close(device);
    }
};

QTEST_GUILESS_MAIN(TestVirtualMeter)
#include "TestVirtualMeter.moc"
