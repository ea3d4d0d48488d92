// SPDX-License-Identifier: MIT
#include "CommandPool.h"
#include "FrameReader.h"

#include <QtTest>

#include <thread>

// Checks the hand-out order of the two pools: LoopCommandPool goes round its commands, while
// OnceCommandPool offers its first one until that is removed.
class TestCommandPool : public QObject
{
    Q_OBJECT
private slots:
    void loopPoolOrder_data();
    void loopPoolOrder();
    void loopPoolCurrent();
    void loopPoolClearStartsAgain();
    void oncePoolKeepsFirstUntilRemoved();
    void concurrentUse();
};

namespace {
// The new command goes straight into a pool; the tests never delete one themselves.
Command *command(char code)
{
    return new Command(buildRequestFrame(QByteArray(1, code)), true);
}

// The code is the byte after the frame's first three. A null pointer becomes '\0', so "no command"
// can stand in an expected sequence.
char codeOf(const Command *c)
{
    return c ? c->bytes().at(3) : '\0';
}
} // namespace

// With three commands the fourth call wraps to the front, so seven calls give XYZXYZX. An empty
// pool returns null each time and its index stays at -1.
void TestCommandPool::loopPoolOrder_data()
{
    QTest::addColumn<QByteArray>("codes");
    QTest::addColumn<QByteArray>("handedOut");
    QTest::newRow("three in turn") << QByteArray("XYZ") << QByteArray("XYZXYZX");
    QTest::newRow("one every time") << QByteArray("^") << QByteArray("^^^");
    QTest::newRow("empty") << QByteArray() << QByteArray(3, '\0');
}

void TestCommandPool::loopPoolOrder()
{
    QFETCH(QByteArray, codes);
    QFETCH(QByteArray, handedOut);
    LoopCommandPool pool;
    for (char c : codes)
        pool.append(command(c));
    QByteArray seen;
    for (int i = 0; i < handedOut.size(); ++i)
        seen.append(codeOf(pool.next()));
    QCOMPARE(seen, handedOut);
    if (codes.isEmpty())
        QCOMPARE(pool.index(), -1);
}

void TestCommandPool::loopPoolCurrent()
{
    LoopCommandPool pool;
    pool.append(command('X'));
    pool.append(command('Y'));
    QVERIFY(!pool.current()); // nothing handed out yet
    Command *x = pool.next();
    QCOMPARE(pool.current(), x);
    // Moves the index to 1, the last command, which the removal below then leaves out of range.
    pool.next();
    QCOMPARE(codeOf(pool.current()), 'Y');
    pool.removeFirst(); // index 1 now lies past the end
    QVERIFY(!pool.current());
    QCOMPARE(codeOf(pool.next()), 'Y'); // wraps to the front
}

void TestCommandPool::loopPoolClearStartsAgain()
{
    LoopCommandPool pool;
    for (char c : QByteArray("XYZ"))
        pool.append(command(c));
    pool.next();
    // After two calls the index is 1. If clear() kept it, the refilled pool would go on with Z
    // instead of X.
    pool.next();
    pool.clear();
    QCOMPARE(pool.index(), -1);
    QVERIFY(pool.commands().isEmpty());
    QVERIFY(!pool.next());
    for (char c : QByteArray("XYZ"))
        pool.append(command(c));
    QCOMPARE(codeOf(pool.next()), 'X');
}

void TestCommandPool::oncePoolKeepsFirstUntilRemoved()
{
    OnceCommandPool pool;
    QVERIFY(!pool.next());
    pool.removeFirst(); // harmless on an empty pool
    pool.append(command('A'));
    pool.append(command('B'));
    QCOMPARE(codeOf(pool.next()), 'A');
    // next() doesn't move on in this pool, so a command can be sent again until removeFirst()
    // drops it.
    QCOMPARE(codeOf(pool.next()), 'A');
    // Compares the pointers, so it must be the same object and not just one with the same code.
    QCOMPARE(pool.current(), pool.next());
    pool.removeFirst();
    QCOMPARE(codeOf(pool.next()), 'B');
    pool.clear();
    QVERIFY(!pool.current());
}

void TestCommandPool::concurrentUse()
{
    // The GUI thread appends while the pacing thread takes and removes; nothing is lost.
    OnceCommandPool pool;
    constexpr int count = 20000;
    std::thread producer([&] {
        for (int i = 0; i < count; ++i)
            pool.append(command(char('A' + i % 26)));
    });
    int removed = 0;
    while (removed < count) {
        // Null means that the producer is behind, and the loop simply tries again. Only this
        // thread removes, so the command seen here is still the first when removeFirst() runs.
        if (pool.next()) {
            pool.removeFirst();
            ++removed;
        }
    }
    // Must come before the thread object is destroyed, since destroying a joinable std::thread
    // ends the process.
    producer.join();
    QVERIFY(pool.commands().isEmpty());
    QCOMPARE(removed, count);
}

QTEST_GUILESS_MAIN(TestCommandPool)
#include "TestCommandPool.moc"
