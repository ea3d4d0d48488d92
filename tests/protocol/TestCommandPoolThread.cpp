// SPDX-License-Identifier: MIT
#include "CommandPool.h"
#include "CommandPoolThread.h"
#include "FrameReader.h"

#include <QSemaphore>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

// Stands in for the meter connection: records every command on the GUI thread and, unless told
// to stay silent, answers it the way a reply frame would.
class Meter : public QObject
{
    Q_OBJECT
public:
    QByteArray codes;
    bool answers = true;
    std::function<void()> onCommand;
    CommandPoolThread *thread = nullptr;

public slots:
    void receive(const Command &command)
    {
        codes.append(command.bytes().at(3));
        QVERIFY(command.awaitsReply());
        if (onCommand)
            onCommand();
        if (answers)
            thread->signalReply();
    }
};

class TestCommandPoolThread : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pollsForEver();
    void onceCommandGoesNext();
    void retries_data();
    void retries();
    void waitsWhileBothPoolsAreEmpty();
    void stopEndsReplyWaitAtOnce();
    void stopEndsPauseAtOnce();
    void stopBeforeStart();
    void stopRightAfterStart();
    void stopTimeoutKeepsThreadAlive();

private:
    void startThread(int replyTimeout = 20, int pause = 1);
    static Command *command(char code)
    {
        return new Command(buildRequestFrame(QByteArray(1, code)), true);
    }

    std::unique_ptr<OnceCommandPool> m_once;
    std::unique_ptr<LoopCommandPool> m_loop;
    std::unique_ptr<CommandPoolThread> m_thread;
    std::unique_ptr<Meter> m_meter;
};

void TestCommandPoolThread::init()
{
    m_once = std::make_unique<OnceCommandPool>();
    m_loop = std::make_unique<LoopCommandPool>();
    m_loop->append(command('^'));
    m_thread = std::make_unique<CommandPoolThread>(m_once.get(), m_loop.get());
    m_meter = std::make_unique<Meter>();
    m_meter->thread = m_thread.get();
    connect(m_thread.get(), &CommandPoolThread::nextCommand, m_meter.get(), &Meter::receive);
}

void TestCommandPoolThread::cleanup()
{
    if (m_thread)
        QVERIFY(m_thread->stopThread());
    m_thread.reset();
    m_meter.reset();
    m_once.reset();
    m_loop.reset();
}

void TestCommandPoolThread::startThread(int replyTimeout, int pause)
{
    m_thread->setReplyTimeout(replyTimeout);
    m_thread->setPause(pause);
    m_thread->start();
}

void TestCommandPoolThread::pollsForEver()
{
    startThread(5000);
    QTRY_VERIFY(m_meter->codes.size() >= 5);
    QCOMPARE(m_meter->codes.left(5), QByteArray("^^^^^"));
}

void TestCommandPoolThread::onceCommandGoesNext()
{
    // Queued while the first poll is in flight, it goes out right after that poll's reply.
    m_meter->onCommand = [this] {
        if (m_meter->codes.size() == 1)
            m_once->append(command('J'));
    };
    startThread(5000);
    QTRY_VERIFY(m_meter->codes.size() >= 4);
    QCOMPARE(m_meter->codes.left(4), QByteArray("^J^^"));
    QVERIFY(m_once->commands().isEmpty());
}

void TestCommandPoolThread::retries_data()
{
    QTest::addColumn<int>("maxSends");
    QTest::addColumn<QByteArray>("sequence");
    QTest::newRow("three sends") << 3 << QByteArray("FFF^^^");
    QTest::newRow("one send") << 1 << QByteArray("F^^^");
}

void TestCommandPoolThread::retries()
{
    // A meter that never answers: every command is sent maxSends times, then given up.
    QFETCH(int, maxSends);
    QFETCH(QByteArray, sequence);
    m_meter->answers = false;
    m_once->append(command('F'));
    m_thread->setMaxSends(maxSends);
    startThread(10);
    QTRY_VERIFY(m_meter->codes.size() >= sequence.size());
    QCOMPARE(m_meter->codes.left(sequence.size()), sequence);
    QVERIFY(m_once->commands().isEmpty());
}

void TestCommandPoolThread::waitsWhileBothPoolsAreEmpty()
{
    m_loop->clear();
    startThread(5000);
    QTest::qWait(30);
    QVERIFY(m_meter->codes.isEmpty());
    QVERIFY(m_thread->isRunning());
    m_once->append(command('A'));
    QTRY_COMPARE(m_meter->codes, QByteArray("A"));
    QTRY_VERIFY(m_once->commands().isEmpty());
    QTest::qWait(30);
    QCOMPARE(m_meter->codes, QByteArray("A")); // the deleted command is never sent again
}

void TestCommandPoolThread::stopEndsReplyWaitAtOnce()
{
    m_meter->answers = false;
    startThread(60000);
    QTRY_COMPARE(m_meter->codes.size(), 1);
    // The stop time-out is far shorter than the reply wait: only a woken wait ends in time.
    QVERIFY(m_thread->stopThread());
    QCOMPARE(m_meter->codes.size(), 1);
}

void TestCommandPoolThread::stopEndsPauseAtOnce()
{
    startThread(5000, 60000);
    QTRY_COMPARE(m_meter->codes.size(), 1);
    QVERIFY(m_thread->stopThread());
}

void TestCommandPoolThread::stopBeforeStart()
{
    QVERIFY(m_thread->stopThread());
    startThread();
    QTRY_VERIFY(m_thread->isFinished());
    QCoreApplication::processEvents();
    QVERIFY(m_meter->codes.isEmpty());
}

void TestCommandPoolThread::stopRightAfterStart()
{
    // Whether run() has begun or not when the stop comes, the thread ends.
    for (int i = 0; i < 50; ++i) {
        CommandPoolThread thread(m_once.get(), m_loop.get());
        thread.setReplyTimeout(60000);
        thread.start();
        QVERIFY(thread.stopThread());
    }
}

void TestCommandPoolThread::stopTimeoutKeepsThreadAlive()
{
    // A slot that blocks the pacing thread keeps it from seeing the stop in time.
    QSemaphore release;
    std::atomic<bool> blocked{false};
    std::atomic<bool> finished{false};
    connect(
        m_thread.get(), &CommandPoolThread::nextCommand, m_thread.get(),
        [&] {
            blocked = true;
            release.acquire();
        },
        Qt::DirectConnection);
    connect(
        m_thread.get(), &QThread::finished, m_thread.get(), [&] { finished = true; },
        Qt::DirectConnection);
    startThread();
    QTRY_VERIFY(blocked);
    m_thread->setStopTimeout(20);
    QTest::ignoreMessage(QtWarningMsg, "Failed to stop the CommandPoolThread.");
    QVERIFY(!m_thread->stopThread());
    QVERIFY(m_thread->isRunning());

    // Destroying it now must wait for the loop to end instead of aborting the process.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.release(100);
    });
    m_thread.reset();
    releaser.join();
    QVERIFY(finished);
}

QTEST_GUILESS_MAIN(TestCommandPoolThread)
#include "TestCommandPoolThread.moc"
