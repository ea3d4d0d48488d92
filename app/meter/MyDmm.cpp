// SPDX-License-Identifier: MIT
#include "MyDmm.h"

#include "CommandPool.h"
#include "CommandPoolThread.h"
#include "MeasurementDecoder.h"
#include "MeterModel.h"
#include "Portivo.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QTimerEvent>

// One line per sample tick; off unless asked for: QT_LOGGING_RULES="meterdesk.timer.debug=true".
Q_LOGGING_CATEGORY(lcMeterTimer, "meterdesk.timer", QtWarningMsg)

MyDmm::MyDmm(Portivo *device, QObject *parent)
    : Dmm(device, parent), m_oncePool(new OnceCommandPool()), m_loopPool(new LoopCommandPool())
{
    setModel(MeterModels::connectionDefault());
    addCommand(m_loopPool, QByteArray(1, char(RemoteCode::Poll)), true);

    connect(m_device, &Portivo::closed, this, [this] {
        if (!m_closeAsked)
            emit cableRemoved();
        m_closeAsked = true;
    });
}

MyDmm::~MyDmm()
{
    close();
    // A thread that would not stop in time still reads the pools: wait for it before they go.
    delete m_pacingThread;
    m_pacingThread = nullptr;
    delete m_oncePool;
    delete m_loopPool;
}

void MyDmm::addCommand(CommandPool *pool, const QByteArray &payload, bool awaitsReply)
{
    pool->append(new Command(buildRequestFrame(payload), awaitsReply));
}

bool MyDmm::open()
{
    if (isOpen())
        return false;
    // Left over from an open whose bridge went away without close: only one thread may run.
    if (!stopPacing())
        return false;
    forgetBridgeFamily();
    if (!m_device->open())
        return false;
    return start();
}

bool MyDmm::openDevice(const HIDDeviceInfo &info)
{
    if (isOpen())
        return false;
    if (!stopPacing())
        return false;
    forgetBridgeFamily();
    if (!m_device->openDevice(info))
        return false;
    return start();
}

bool MyDmm::start()
{
    m_closeAsked = false;
    // No old thread runs any more (stopPacing), so nobody else reads the once pool.
    m_oncePool->clear();
    m_hasCommandInFlight = false;
    m_pacingThread = new CommandPoolThread(m_oncePool, m_loopPool);
    m_pacingThread->setReplyTimeout(m_replyTimeout);
    m_pacingThread->setPause(m_commandPause);
    m_pacingThread->setStopTimeout(m_stopTimeout);
    connect(m_pacingThread, &CommandPoolThread::nextCommand, this,
            &MyDmm::slotCommandPoolThreadNextCommand);
    if (!m_pacingThread->isRunning())
        m_pacingThread->start(QThread::InheritPriority);
    startSampleTimer();
    return true;
}

bool MyDmm::stopPacing()
{
    killSampleTimer();
    m_hasCommandInFlight = false;
    if (!m_pacingThread)
        return true;
    if (m_pacingThread->isRunning() && !m_pacingThread->stopThread())
        return false;
    delete m_pacingThread;
    m_pacingThread = nullptr;
    // Its last commands may still wait in the queue; they must not reach a later open's bridge.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    return true;
}

void MyDmm::close()
{
    m_closeAsked = true;
    stopPacing();
    if (isOpen())
        m_device->close();
}

void MyDmm::slotUSBRemoved()
{
    close();
}

void MyDmm::slotCommandPoolThreadNextCommand(const Command &command)
{
    // Sent by a thread that is being stopped.
    if (!m_pacingThread || m_pacingThread->isStopRequested())
        return;
    m_commandInFlight = command;
    m_hasCommandInFlight = true;
    if (m_device->isActived()) {
        const QByteArray bytes = command.bytes();
        m_device->write(reinterpret_cast<const byte *>(bytes.constData()), bytes.size());
    }
}

void MyDmm::slotSerialDeviceRead(const uint8_t *data, int len)
{
    m_reader.feed(reinterpret_cast<const char *>(data), len,
                  [this](const QByteArray &frame) { onFrame(frame); });
}

void MyDmm::onFrame(const QByteArray &frame)
{
    emit replied();
    if (m_hasCommandInFlight && m_commandInFlight.awaitsReply()) {
        const QByteArray request = m_commandInFlight.bytes();
        const bool polling =
            request.size() > ReplyOffset::function &&
            static_cast<quint8>(request.at(ReplyOffset::function)) == RemoteCode::Poll;
        const bool acknowledgement =
            static_cast<quint8>(frame.at(ReplyOffset::function)) == acknowledgementCode;
        if (polling || acknowledgement)
            signalReply();
    }
    handleFrame(frame);
}

void MyDmm::signalReply()
{
    if (m_pacingThread)
        m_pacingThread->signalReply();
}

void MyDmm::handleFrame(QByteArray frame)
{
    if (frame.size() <= ReplyOffset::function ||
        static_cast<quint8>(frame.at(ReplyOffset::function)) == acknowledgementCode)
        return;
    // Every reply counts, also one the gate drops.
    takeFamilyEvidence(frame);
    if (!m_sampleReady && m_sampleRate != 0)
        return;
    m_sampleReady = false;
    // The receiver owns the measurement; with nobody listening it would be lost.
    if (!isSignalConnected(QMetaMethod::fromSignal(&Dmm::display)))
        return;
    if (DmmData *data = decodeMeasurement(frame, m_tables))
        emit display(data);
}

void MyDmm::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_sampleTimerId) {
        Dmm::timerEvent(event);
        return;
    }
    m_sampleReady = true;
    qCDebug(lcMeterTimer) << "timerEvent";
}

void MyDmm::setSampleRate(int milliseconds)
{
    // A negative spacing would close the gate for good after the first measurement.
    const int rate = qMax(0, milliseconds);
    // The same rate keeps the schedule: a restart would stretch the interval it cuts short.
    if (rate == m_sampleRate)
        return;
    m_sampleRate = rate;
    if (isOpen()) {
        killSampleTimer();
        startSampleTimer();
    }
}

void MyDmm::startSampleTimer()
{
    if (m_sampleTimerId == 0 && m_sampleRate > 0) {
        m_sampleTimerId = startTimer(m_sampleRate);
        ++m_sampleTimerStarts;
    }
}

void MyDmm::killSampleTimer()
{
    if (m_sampleTimerId != 0) {
        killTimer(m_sampleTimerId);
        m_sampleTimerId = 0;
    }
}

void MyDmm::sendCommand(QByteArray payload)
{
    addCommand(m_oncePool, payload, true);
}

void MyDmm::setModel(QString model)
{
    m_model = model;
    restartFamily();
}

void MyDmm::restartFamily()
{
    const MeterModel described = MeterModels::describe(m_model);
    const ModeTable assumed = described.automatic ? m_rememberedFamily.value_or(described.modeTable)
                                                  : described.modeTable;
    m_family.restart(assumed, described.automatic);
    m_tables.selectModeTable(m_family.table());
}

void MyDmm::forgetBridgeFamily()
{
    // Another bridge may have another meter behind it.
    m_rememberedFamily.reset();
    restartFamily();
}

void MyDmm::setRememberedFamily(std::optional<ModeTable> family)
{
    // What the replies showed beats any memory.
    if (m_family.isSettled())
        return;
    m_rememberedFamily = family;
    restartFamily();
}

void MyDmm::takeFamilyEvidence(const QByteArray &frame)
{
    if (frame.size() < measurementFrameSize)
        return;
    const quint8 function = quint8(frame.at(ReplyOffset::function));
    const quint8 range = quint8(frame.at(ReplyOffset::range));
    switch (m_family.take(function, range)) {
    case FamilyDetector::Finding::Settled:
        m_rememberedFamily = m_family.table();
        m_tables.selectModeTable(m_family.table());
        emit familySettled(m_family.table());
        break;
    case FamilyDetector::Finding::Contradicted:
        emit familyContradicted(m_family.table() == ModeTable::A ? ModeTable::B : ModeTable::A);
        break;
    case FamilyDetector::Finding::Nothing:
        break;
    }
}
