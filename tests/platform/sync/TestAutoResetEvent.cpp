// SPDX-License-Identifier: MIT
#include "AutoResetEvent.h"

#include <QtTest>

#include <thread>

using namespace std::chrono_literals;

// Checks an event that stays set until one wait consumes it, alone and in pairs through the static
// waitAny. Each case builds its own events, so no state passes between cases. The rows of
// waitAny_data give the events set beforehand, the expected result and what is left set
// afterwards. Only the last case waits on a second thread.
class TestAutoResetEvent : public QObject
{
    Q_OBJECT
private slots:
    void setBeforeWaitStaysSet();
    void oneSetReleasesOneWait();
    void resetClears();
    void waitAny_data();
    void waitAny();
    void wakesAWaitingThread();
};

void TestAutoResetEvent::setBeforeWaitStaysSet()
{
    AutoResetEvent event;
    QVERIFY(!event.isSet());
    event.set();
    event.set(); // two sets still release a single wait
    QVERIFY(event.isSet());
    // A wait of 0 ms only polls; it succeeds because the event is already set, and it consumes the
    // set.
    QVERIFY(event.wait(0ms));
    QVERIFY(!event.isSet());
}

void TestAutoResetEvent::oneSetReleasesOneWait()
{
    AutoResetEvent event;
    event.set();
    QVERIFY(event.wait(10ms));
    QVERIFY(!event.wait(10ms));
}

void TestAutoResetEvent::resetClears()
{
    AutoResetEvent event;
    event.set();
    event.reset();
    QVERIFY(!event.wait(0ms));
}

void TestAutoResetEvent::waitAny_data()
{
    QTest::addColumn<bool>("firstSet");
    QTest::addColumn<bool>("secondSet");
    // The result travels as int, so the enum needs no metatype declaration.
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("firstLeft");
    QTest::addColumn<bool>("secondLeft");
    QTest::newRow("neither") << false << false << int(AutoResetEvent::TimedOut) << false << false;
    QTest::newRow("first") << true << false << int(AutoResetEvent::First) << false << false;
    QTest::newRow("second") << false << true << int(AutoResetEvent::Second) << false << false;
    // The stop event goes first; the reply stays set for the next wait.
    QTest::newRow("both") << true << true << int(AutoResetEvent::First) << false << true;
}

void TestAutoResetEvent::waitAny()
{
    QFETCH(bool, firstSet);
    QFETCH(bool, secondSet);
    QFETCH(int, result);
    QFETCH(bool, firstLeft);
    QFETCH(bool, secondLeft);
    AutoResetEvent first;
    AutoResetEvent second;
    if (firstSet)
        first.set();
    if (secondSet)
        second.set();
    QCOMPARE(int(AutoResetEvent::waitAny(first, second, 10ms)), result);
    QCOMPARE(first.isSet(), firstLeft);
    QCOMPARE(second.isSet(), secondLeft);
}

void TestAutoResetEvent::wakesAWaitingThread()
{
    AutoResetEvent stop;
    AutoResetEvent reply;
    AutoResetEvent::WaitResult result = AutoResetEvent::TimedOut;
    // The thread writes result by reference, so it may be read only after the join.
    std::thread waiter([&] { result = AutoResetEvent::waitAny(stop, reply, 10s); });
    // Gives the waiter time to block first. Should it start late, the event stays set and the wait
    // still succeeds.
    std::this_thread::sleep_for(20ms);
    reply.set();
    waiter.join();
    QCOMPARE(int(result), int(AutoResetEvent::Second));
    QVERIFY(!reply.isSet());
}

QTEST_GUILESS_MAIN(TestAutoResetEvent)
#include "TestAutoResetEvent.moc"
