// SPDX-License-Identifier: MIT
// The METERDESK_BENCH description of the bench.

#include "meterplatform/bench.h"
#include "meterplatform/hid.h"

#include <QtTest>

using namespace meterbench;

// Checks how bench descriptions and timed event lists are turned from text into setups, and how a
// running bench follows them. The table-driven tests call the two parsers directly and compare
// values or error text row by row. The later tests set environment variables, call reset() and
// read the result back through the bench and HID functions. Those variables and the bench belong
// to the whole process, so a test that sets a variable must unset it, because several tests count
// on the bench that reset() builds with nothing set.
Q_DECLARE_METATYPE(BridgeKind)
Q_DECLARE_METATYPE(MeterVariant)

class TestBenchText : public QObject
{
    Q_OBJECT

private slots:
    // Values in a row follow the order in which the columns are added here. In rows with hasSignal
    // false, the level, amplitude and period are placeholders that accepted() does not compare.
    void accepted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<BridgeKind>("bridge"); // of the last entry
        QTest::addColumn<MeterVariant>("variant");
        QTest::addColumn<int>("function");
        QTest::addColumn<bool>("ac");
        QTest::addColumn<bool>("hasSignal");
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("amplitude");
        QTest::addColumn<double>("period");

        const BridgeKind Z = BridgeKind::Zarnik;
        const BridgeKind T = BridgeKind::Tamrix;
        const MeterVariant A = MeterVariant::A;
        const MeterVariant B = MeterVariant::B;
        QTest::newRow("one bridge")
            << "zarnik:A:DCV" << 1 << Z << A << 2 << false << false << 0.0 << 0.0 << 10.0;
        // The count covers both entries, but the other columns describe the second one: tamrix,
        // table B, where ACDC is function 25.
        QTest::newRow("two bridges") << "zarnik:A:DCV,tamrix:B:ACDC" << 2 << T << B << 25 << false
                                     << false << 0.0 << 0.0 << 10.0;
        // The -ac suffix sets the ac flag and leaves the function at 25, the same code as plain
        // ACDC in the row above.
        QTest::newRow("letter case and blanks")
            << " Tamrix:b:acdc-ac " << 1 << T << B << 25 << true << false << 0.0 << 0.0 << 10.0;
        // A number is taken as the function code itself; 6 is also what the name RES gives in the
        // sine row.
        QTest::newRow("code instead of name")
            << "zarnik:A:6" << 1 << Z << A << 6 << false << false << 0.0 << 0.0 << 10.0;
        // With only a level given, the signal must come out with amplitude 0 and period 10. Here
        // hasSignal is true, so these two values are really compared.
        QTest::newRow("steady level")
            << "zarnik:A:DCV:-12.5" << 1 << Z << A << 2 << false << true << -12.5 << 0.0 << 10.0;
        // The signal text splits at ~ and /: 4700~300/2.5 gives level 4700, amplitude 300 and a
        // period of 2.5 seconds.
        QTest::newRow("sine") << "tamrix:A:RES:4700~300/2.5" << 1 << T << A << 6 << false << true
                              << 4700.0 << 300.0 << 2.5;
        QTest::newRow("table B function")
            << "zarnik:B:LPF" << 1 << Z << B << 24 << false << false << 0.0 << 0.0 << 10.0;
    }
    void accepted()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        std::vector<BridgeSetup> setups;
        std::string error;
        QVERIFY2(parseBench(text.toStdString(), &setups, &error), error.c_str());
        QCOMPARE(int(setups.size()), count);
        // A failed QCOMPARE leaves the function, so back() is reached only when the size equals
        // the row's count, which is at least 1 in each row.
        const BridgeSetup &last = setups.back();
        QTEST(last.bridge, "bridge");
        QTEST(last.variant, "variant");
        QTEST(last.function, "function");
        QTEST(last.ac, "ac");
        QTEST(last.hasSignal, "hasSignal");
        // hasSignal was compared just above, so a signal that the parser missed fails there and
        // cannot slip past by skipping this block.
        if (last.hasSignal) {
            QTEST(last.signal.level, "level");
            QTEST(last.signal.amplitude, "amplitude");
            QTEST(last.signal.periodSeconds, "period");
        }
    }

    // Each complaint is only a fragment that the message must contain, so the wording around it
    // can change without touching the table.
    void rejected_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("unknown bridge") << "ch340:A:DCV"
                                        << "bridge must be zarnik or tamrix";
        QTest::newRow("unknown variant") << "zarnik:C:DCV"
                                         << "variant must be A or B";
        QTest::newRow("unknown function") << "zarnik:A:VOLTS"
                                          << "unknown meter function";
        // 26 is one past 25, the code of ACDC. The row uses a B meter so that the refusal is about
        // the range and not about the table.
        QTest::newRow("code out of range") << "zarnik:B:26"
                                           << "unknown meter function";
        // ACDC is a known name, so the message must point to the meter variant instead of calling
        // the function unknown.
        QTest::newRow("table B function on A") << "zarnik:A:ACDC"
                                               << "needs a table B meter";
        QTest::newRow("missing function") << "zarnik:A"
                                          << "BRIDGE:VARIANT:FUNCTION";
        QTest::newRow("too many fields") << "zarnik:A:DCV:1:2"
                                         << "BRIDGE:VARIANT:FUNCTION";
        // The first entry is valid, yet the empty one after the comma must make the whole text
        // fail.
        QTest::newRow("empty entry") << "zarnik:A:DCV,,"
                                     << "empty bridge entry";
        QTest::newRow("bad level") << "zarnik:A:DCV:five"
                                   << "LEVEL[~AMPLITUDE[/PERIOD]]";
        QTest::newRow("zero period") << "zarnik:A:DCV:5~1/0"
                                     << "LEVEL[~AMPLITUDE[/PERIOD]]";
        // A period is accepted only after an amplitude, as the nested brackets in the complaint
        // show.
        QTest::newRow("period alone") << "zarnik:A:DCV:5/2"
                                      << "LEVEL[~AMPLITUDE[/PERIOD]]";
        // The standard C number parsers read nan and inf as valid numbers, so these last rows pin
        // down that such values are refused in each of the three places, in either letter case.
        QTest::newRow("NaN level") << "zarnik:A:DCV:nan"
                                   << "LEVEL[~AMPLITUDE[/PERIOD]]";
        QTest::newRow("NaN amplitude") << "zarnik:A:DCV:1~NAN"
                                       << "LEVEL[~AMPLITUDE[/PERIOD]]";
        QTest::newRow("NaN period") << "zarnik:A:DCV:1~1/nan"
                                    << "LEVEL[~AMPLITUDE[/PERIOD]]";
        QTest::newRow("infinite level") << "zarnik:A:DCV:inf"
                                        << "LEVEL[~AMPLITUDE[/PERIOD]]";
    }
    void rejected()
    {
        QFETCH(QString, text);
        QFETCH(QString, complaint);
        // Starts with one element so that a change on failure shows in the size: appending the
        // valid first entry of "zarnik:A:DCV,," would make it 2, and clearing the vector before
        // failing on a first entry would make it 0.
        std::vector<BridgeSetup> setups{BridgeSetup{}};
        std::string error;
        QVERIFY(!parseBench(text.toStdString(), &setups, &error));
        QVERIFY2(QString::fromStdString(error).contains(complaint), error.c_str());
        QCOMPARE(setups.size(), size_t(1)); // left alone
    }

    void eventsAccepted_data()
    {
        QTest::addColumn<QString>("text");
        // The kind is the enum's integer value. The rows fix it as 0 for unplug, 1 for plug, 2 for
        // silent and 3 for talk, so reordering the enumerators breaks this table.
        QTest::addColumn<QString>("events"); // kind:bridge@milliseconds, space-separated
        QTest::newRow("none") << ""
                              << "";
        // Blank text means no events, while an empty entry after a comma is an error; see the last
        // row of eventsRejected_data().
        QTest::newRow("blank") << "  "
                               << "";
        QTest::newRow("unplug and plug") << "unplug:0@5,plug:0@8"
                                         << "0:0@5000 1:0@8000";
        QTest::newRow("decimals, case and blanks") << " SILENT:1@0.25 , Talk : 1 @ 12.5"
                                                   << "2:1@250 3:1@12500";
        QTest::newRow("at the start") << "unplug:1@0"
                                      << "0:1@0";
    }
    void eventsAccepted()
    {
        QFETCH(QString, text);
        // The element put in beforehand must be gone after a successful parse: the rows without
        // events expect an empty string.
        std::vector<BenchEvent> events{BenchEvent{}};
        std::string error;
        QVERIFY2(parseBenchEvents(text.toStdString(), 2, &events, &error), error.c_str());
        QStringList seen;
        // Seconds are rounded to whole milliseconds, so 0.25 is compared as 250 and not as the
        // text of a floating-point number.
        for (const BenchEvent &event : events)
            seen << QStringLiteral("%1:%2@%3")
                        .arg(int(event.kind))
                        .arg(event.bridge)
                        .arg(qRound(event.seconds * 1000));
        QTEST(seen.join(' '), "events");
    }

    void eventsRejected_data()
    {
        QTest::addColumn<QString>("text");
        // The quotes are part of the expected text, which is why an empty entry appears as a pair
        // of quotes.
        QTest::addColumn<QString>("entry"); // named in the message
        QTest::addColumn<QString>("complaint");
        QTest::newRow("unknown event") << "unplug:0@1,yank:0@2"
                                       << "\"yank:0@2\""
                                       << "unplug, plug, silent or talk";
        QTest::newRow("no time") << "unplug:0"
                                 << "\"unplug:0\""
                                 << "EVENT:BRIDGE@SECONDS";
        QTest::newRow("no bridge") << "unplug@3"
                                   << "\"unplug@3\""
                                   << "EVENT:BRIDGE@SECONDS";
        // The parser is told there are 2 bridges, so the valid indexes are 0 and 1, and 2 is the
        // first one refused.
        QTest::newRow("bridge not on the bench") << "plug:2@1"
                                                 << "\"plug:2@1\""
                                                 << "2 bridges";
        QTest::newRow("negative bridge") << "plug:-1@1"
                                         << "\"plug:-1@1\""
                                         << "index";
        QTest::newRow("bridge not a number") << "plug:x@1"
                                             << "\"plug:x@1\""
                                             << "index";
        QTest::newRow("negative time") << "talk:0@-1"
                                       << "\"talk:0@-1\""
                                       << "seconds";
        QTest::newRow("time not a number") << "talk:0@soon"
                                           << "\"talk:0@soon\""
                                           << "seconds";
        QTest::newRow("NaN time") << "talk:0@nan"
                                  << "\"talk:0@nan\""
                                  << "seconds";
        QTest::newRow("empty entry") << "unplug:0@1,"
                                     << "\"\""
                                     << "EVENT:BRIDGE@SECONDS";
    }
    void eventsRejected()
    {
        QFETCH(QString, text);
        QFETCH(QString, entry);
        QFETCH(QString, complaint);
        std::vector<BenchEvent> events{BenchEvent{}};
        std::string error;
        QVERIFY(!parseBenchEvents(text.toStdString(), 2, &events, &error));
        const QString message = QString::fromStdString(error);
        // The message must open with the offending entry alone. For "unplug:0@1,yank:0@2" that is
        // "yank:0@2", not the whole text or the valid first entry.
        QVERIFY2(message.startsWith(entry + ": "), error.c_str());
        QVERIFY2(message.contains(complaint), error.c_str());
        QCOMPARE(events.size(), size_t(1)); // left alone
    }

    // The events come due at their times after the start, on the bridges in their order.
    void eventsFireOnSchedule()
    {
        qputenv("METERDESK_BENCH", QByteArray("zarnik:A:DCV,tamrix:A:DCV"));
        qputenv("METERDESK_BENCH_EVENTS",
                QByteArray("unplug:1@0.3,silent:0@0.4,plug:1@0.6,talk:0@0.7"));
        // Started before reset(), so the measured times include the reset itself and cannot fall
        // below an event's delay counted from it. The lower bounds further down rely on this.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(reset());
        // Events name bridges by position, while identity() and faults() take the ids returned
        // here, in the same order as the entries.
        const std::vector<int> ids = bridges();
        QCOMPARE(ids.size(), size_t(2));
        const int zarnik = ids.at(0);
        const int tamrix = ids.at(1);
        QVERIFY(identity(tamrix).attached);
        QVERIFY(!faults(zarnik).silent);

        // The waits must follow the schedule, since each state lasts only until its opposite
        // event: the tamrix bridge is away from 0.3 to 0.6 seconds, and the zarnik one is silent
        // from 0.4 to 0.7.
        QTRY_VERIFY_WITH_TIMEOUT(!identity(tamrix).attached, 2000);
        const qint64 unplugged = clock.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(faults(zarnik).silent, 2000);
        const qint64 silenced = clock.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(identity(tamrix).attached, 2000);
        const qint64 plugged = clock.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(!faults(zarnik).silent, 2000);
        const qint64 talking = clock.elapsed();
        // Unset before the time checks, because a failed QVERIFY2 returns at once and would
        // otherwise leave the variables set for the tests that follow.
        qunsetenv("METERDESK_BENCH_EVENTS");
        qunsetenv("METERDESK_BENCH");
        // Never before its time, and in their order; a loaded machine may be late.
        QVERIFY2(unplugged >= 300 && unplugged < 3000, qPrintable(QString::number(unplugged)));
        QVERIFY2(silenced >= 400 && silenced < 3000, qPrintable(QString::number(silenced)));
        QVERIFY2(plugged >= 600 && plugged < 3000, qPrintable(QString::number(plugged)));
        QVERIFY2(talking >= 700 && talking < 3000, qPrintable(QString::number(talking)));
    }

    // A new start drops the events still to come of the last one.
    void resetDropsPendingEvents()
    {
        qputenv("METERDESK_BENCH_EVENTS", QByteArray("unplug:0@0.2"));
        QVERIFY(reset());
        qunsetenv("METERDESK_BENCH_EVENTS");
        QVERIFY(reset());
        const int id = bridges().at(0);
        // Waits twice the 0.2 seconds of the dropped event while running the event loop, so a
        // timer left from the first reset() would have fired by now.
        QTest::qWait(400);
        QVERIFY(identity(id).attached);
    }

    void badEventsAttachNothing()
    {
        // With METERDESK_BENCH unset the bench has one bridge, so index 1 does not exist. The
        // valid first event does not save the list: reset() fails and attaches nothing.
        qputenv("METERDESK_BENCH_EVENTS", QByteArray("unplug:0@1,unplug:1@2"));
        QVERIFY(!reset());
        qunsetenv("METERDESK_BENCH_EVENTS");
        QVERIFY(bridges().empty());
        QVERIFY2(QString::fromStdString(lastError()).contains("\"unplug:1@2\""),
                 lastError().c_str());
        // A failed reset() must not block the next one, which builds the bench again once the bad
        // text is gone.
        QVERIFY(reset());
        QCOMPARE(bridges().size(), size_t(1));
    }

    void resetFollowsTheEnvironment()
    {
        qunsetenv("METERDESK_BENCH");
        QVERIFY(reset());
        QCOMPARE(bridges().size(), size_t(1));
        const MeterState state = meterState(bridges().front());
        QCOMPARE(state.variant, MeterVariant::A);
        QCOMPARE(state.function, 2);
        size_t count = 0;
        mp_hid_info *infos = mp_hid_enumerate(&count);
        // The count is checked before infos[0] is read, and the list has to be handed back to
        // mp_hid_free_enumeration().
        QCOMPARE(count, size_t(1));
        QCOMPARE(int(infos[0].product_id), 0xE429);
        mp_hid_free_enumeration(infos);

        qputenv("METERDESK_BENCH", QByteArray("tamrix:B:ACDC,zarnik:A:RES"));
        QVERIFY(reset());
        QCOMPARE(bridges().size(), size_t(2));
        QCOMPARE(meterState(bridges().front()).function, 25);

        qputenv("METERDESK_BENCH", QByteArray("tamrix:Z:DCV"));
        // Two bridges were attached just before, so the empty list also shows that a failed
        // reset() does not keep the previous bench.
        QVERIFY(!reset());
        QVERIFY(bridges().empty());
        QVERIFY(QString::fromStdString(lastError()).contains("tamrix:Z:DCV"));
        qunsetenv("METERDESK_BENCH");
    }
};

QTEST_GUILESS_MAIN(TestBenchText)
#include "TestBenchText.moc"
