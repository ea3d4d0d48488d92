// SPDX-License-Identifier: MIT
#pragma once

#include "Command.h"
#include "Dmm.h"
#include "FamilyDetector.h"
#include "FrameReader.h"
#include "ModeTables.h"
#include "RemoteCode.h"

#include <optional>

struct HIDDeviceInfo;
class CommandPool;
class CommandPoolThread;
class LoopCommandPool;
class OnceCommandPool;

// The connection to this meter family: polls through a pacing thread while open, cuts and
// decodes the replies and emits at most one measurement per sample rate interval.
class MyDmm : public Dmm
{
    Q_OBJECT
public:
    explicit MyDmm(Portivo *device, QObject *parent = nullptr);
    ~MyDmm() override;

    // The bridge the facade chooses (it may ask the user).
    bool open() override;
    // A given bridge, without asking anyone.
    bool openDevice(const HIDDeviceInfo &info);
    void close() override;
    void handleFrame(QByteArray frame) override;

    // Queues a remote-control command; it goes out right after the command in flight.
    virtual void sendCommand(QByteArray payload);
    // Releases the pacing thread's wait for the reply to the command in flight.
    virtual void signalReply();
    // Selects the mode table of that model (MeterModels::describe).
    virtual void setModel(QString model);
    QString model() const { return m_model; }
    const ModeTables &modeTables() const { return m_tables; }

    int samplePoints() const { return m_samplePoints; }
    void setSamplePoints(int points) { m_samplePoints = points; }
    bool isInfinite() const { return m_infinite; }
    void setInfinite(bool infinite) { m_infinite = infinite; }
    int sampleRate() const { return m_sampleRate; }
    // Minimum spacing of emitted measurements in ms; 0 (or less) emits every reply. Another
    // rate restarts the sample timer while open; the same one leaves it running.
    void setSampleRate(int milliseconds);
    // How often the sample timer was started: each start begins a new schedule.
    int sampleTimerStarts() const { return m_sampleTimerStarts; }
    bool skipRepeat() const { return m_skipRepeat; }
    void setSkipRepeat(bool skip) { m_skipRepeat = skip; }

    // Timing of the pacing threads started by later opens; the meter needs the defaults,
    // tests shorten them.
    int replyTimeout() const { return m_replyTimeout; }
    void setReplyTimeout(int ms) { m_replyTimeout = ms; }
    int commandPause() const { return m_commandPause; }
    void setCommandPause(int ms) { m_commandPause = ms; }
    int stopTimeout() const { return m_stopTimeout; }
    void setStopTimeout(int ms) { m_stopTimeout = ms; }

    // The running pacing thread, null while closed.
    CommandPoolThread *pacingThread() const { return m_pacingThread; }

signals:
    // The link to the meter (MeterLink watches them). Every verified frame, a measurement or
    // an acknowledgement:
    void replied();
    // The bridge closed while the connection was open, without close(): the cable is out.
    // Comes after closed().
    void cableRemoved();

public slots:
    void slotSerialDeviceRead(const uint8_t *data, int len) override;
    void slotUSBRemoved();
    void slotCommandPoolThreadNextCommand(const Command &command);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    bool start();
    // Stops and deletes the pacing thread and the sample timer; false when the thread did
    // not stop in time (it is then kept, with its stop requested, until a later call).
    bool stopPacing();
    void startSampleTimer();
    void killSampleTimer();
    void onFrame(const QByteArray &frame);
    static void addCommand(CommandPool *pool, const QByteArray &payload, bool awaitsReply);

    CommandPoolThread *m_pacingThread = nullptr;
    OnceCommandPool *m_oncePool = nullptr;
    LoopCommandPool *m_loopPool = nullptr;
    // A copy: the pacing thread deletes finished once commands.
    Command m_commandInFlight;
    bool m_hasCommandInFlight = false;
    ModeTables m_tables;
    FrameReader m_reader;
    QString m_model;
    int m_sampleTimerId = 0;
    int m_sampleTimerStarts = 0;
    bool m_sampleReady = true;
    bool m_skipRepeat = false;
    int m_sampleRate = 1000;
    int m_samplePoints = 1000;
    bool m_infinite = true;
    int m_replyTimeout = 5000;
    int m_commandPause = 100;
    int m_stopTimeout = 3000;

    // The meter family: the model's table, or with Automatic the one the replies show.
public:
    const FamilyDetector &family() const { return m_family; }
    // The family remembered for the bridge now open: Automatic reads with it until a reply
    // settles the family, and is ignored once one has. Every open forgets it; a family settled
    // since becomes it.
    void setRememberedFamily(std::optional<ModeTable> family);
    std::optional<ModeTable> rememberedFamily() const { return m_rememberedFamily; }

signals:
    // Automatic: a reply settled the family (anew, when it is another one than before).
    void familySettled(ModeTable table);
    // A reply that only `table` has, while the model fixes the other one.
    void familyContradicted(ModeTable table);

private:
    void restartFamily();
    void forgetBridgeFamily();
    void takeFamilyEvidence(const QByteArray &frame);

    FamilyDetector m_family{m_tables};
    std::optional<ModeTable> m_rememberedFamily;
    // close() was called since the last open: the bridge closing is no unplug.
    bool m_closeAsked = true;
};
