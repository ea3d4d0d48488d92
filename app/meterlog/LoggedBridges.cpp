// SPDX-License-Identifier: MIT
#include "LoggedBridges.h"

#include "BridgeModels.h"
#include "MeterCable.h"
#include "MeterLogger.h"
#include "MqttPublisher.h"
#include "MyDmm.h"
#include "ReadingSpool.h"

#include <algorithm>

namespace {
// Nothing here waits on the read loop's time-out: a stop cancels the read and an unplug ends
// it. The longest time-out the loop takes spares it a wake-up between two replies. Only for a
// Zarnik, whose read returns as the bytes come; a Tamrix read waits out its whole time-out.
constexpr unsigned int ZarnikReadTimeoutMs = 1000;
} // namespace

// m_lister only lists attached bridges; each logged bridge gets a facade of its own. The poll
// timer stays stopped until setAdopt starts it.
LoggedBridges::LoggedBridges(const MeterLogOptions &options, MeterLogger *logger, QObject *parent)
    : QObject(parent), m_options(options), m_logger(logger)
{
    setUpMeterCable(m_lister);
    m_pollTimer.setInterval(1000);
    connect(&m_pollTimer, &QTimer::timeout, this, &LoggedBridges::lookForNewBridges);
}

// Defined here because the header only declares MyDmm and MqttPublisher, and unique_ptr needs the
// complete types to delete them.
LoggedBridges::~LoggedBridges() = default;

QString LoggedBridges::describe(const HIDDeviceInfo &info)
{
    QString text =
        BridgeModel::nameOf(info.model) + QLatin1Char(' ') + systemDevicePath(info.devicePath);
    // trimmed drops the space left over when the maker or the product is empty; with both empty,
    // the parentheses are omitted.
    const QString product = (info.manufacturer + QLatin1Char(' ') + info.product).trimmed();
    if (!product.isEmpty())
        text += QStringLiteral(" (%1)").arg(product);
    if (!info.serialNumber.isEmpty())
        text += QStringLiteral(", serial ") + info.serialNumber;
    return text;
}

MyDmm *LoggedBridges::meter(int i) const
{
    // at throws std::out_of_range for a bad index; a negative one becomes a huge size_t and throws
    // too.
    return m_bridges.at(size_t(i)).dmm.get();
}

// Stops at the first bridge that fails; those added before it stay in m_bridges.
bool LoggedBridges::add(const QList<HIDDeviceInfo> &bridges, QString *problem)
{
    for (const HIDDeviceInfo &info : bridges) {
        // Each bridge counts itself, so more than one match is needed: serials A, A, B give true,
        // true, false. Empty serials equal each other and count as shared.
        const bool serialShared =
            std::count_if(bridges.begin(), bridges.end(), [&](const HIDDeviceInfo &other) {
                return other.serialNumber == info.serialNumber;
            }) > 1;
        if (!addOne(info, serialShared, problem))
            return false;
    }
    return true;
}

bool LoggedBridges::addOne(const HIDDeviceInfo &info, bool serialShared, QString *problem)
{
    const reading::Source source{systemDevicePath(info.devicePath), info.serialNumber,
                                 BridgeModel::nameOf(info.model), info.manufacturer,
                                 m_options.model};
    Bridge bridge;
    bridge.info = info;
    bridge.portivo = std::make_unique<Portivo>();
    setUpMeterCable(*bridge.portivo);
    if (info.model == ModelZarnik)
        bridge.portivo->setReadTimeout(ZarnikReadTimeoutMs);
    // The meter connection uses this facade even in its destructor, which closes it. Bridge
    // declares portivo before dmm, so the facade is destroyed after it.
    bridge.dmm = std::make_unique<MyDmm>(bridge.portivo.get());
    MyDmm &dmm = *bridge.dmm;
    dmm.setModel(m_options.model);
    dmm.setSampleRate(m_options.rate);
    dmm.setSkipRepeat(m_options.skipRepeat);
    if (m_options.mqtt) {
        bridge.publisher = std::make_unique<MqttPublisher>(
            *m_options.mqtt, reading::topicId(source, m_options.mqttIdByPath || serialShared),
            m_options.queueLimit);
        bridge.publisher->setRetryLimit(m_options.mqttRetryLimitMs);
    }
    // Taken before the move below, which leaves bridge.publisher null. The objects themselves do
    // not move, so this pointer and the dmm reference stay valid.
    MqttPublisher *publisher = bridge.publisher.get();
    // Stored before the steps that can fail, because the logger is given pointers to these objects
    // and they must outlive this call. After a failure the entry remains with opened false, and
    // lookForNewBridges tries to open it at a later poll.
    m_bridges.push_back(std::move(bridge));
    m_logger->addMeter(&dmm, source, publisher);
    if (publisher) {
        QString spoolProblem;
        if (!publisher->setSpool(ReadingSpool::stateDirectory(), &spoolProblem)) {
            *problem = QStringLiteral("cannot keep the MQTT spool: %1").arg(spoolProblem);
            return false;
        }
        if (!publisher->start(problem))
            return false;
    }
    return open(m_bridges.back(), info, problem);
}

bool LoggedBridges::open(Bridge &bridge, const HIDDeviceInfo &info, QString *problem)
{
    if (!bridge.dmm->openDevice(info)) {
        *problem = QStringLiteral("failed to open the bridge %1").arg(info.devicePath);
        return false;
    }
    bridge.opened = true;
    m_logger->status(QStringLiteral("reading the ") + describe(info));
    // A negative code means no command. It is queued only after openDevice, because starting the
    // connection clears the once pool and an earlier command would be lost.
    if (m_options.command >= 0)
        bridge.dmm->sendCommand(QByteArray(1, char(m_options.command)));
    return true;
}

// None also ends the retries of bridges not opened yet, since they run on the same timer.
void LoggedBridges::setAdopt(Adopt adopt)
{
    m_adopt = adopt;
    if (adopt == Adopt::None)
        m_pollTimer.stop();
    else
        m_pollTimer.start();
}

// Compares with the info stored when the bridge was added, not with its path. The result points
// into m_bridges, and adding a bridge may reallocate that vector, so use it before the next
// addOne.
LoggedBridges::Bridge *LoggedBridges::find(const HIDDeviceInfo &info)
{
    const auto found = std::find_if(m_bridges.begin(), m_bridges.end(), [&](const Bridge &bridge) {
        return isSameBridge(bridge.info, info);
    });
    return found == m_bridges.end() ? nullptr : &*found;
}

void LoggedBridges::lookForNewBridges()
{
    if (m_logger->isFinished()) {
        m_pollTimer.stop();
        return;
    }
    for (const HIDDeviceInfo &info : m_lister.getAttachedBridges()) {
        QString problem;
        Bridge *ours = find(info);
        if (ours) {
            // Once open, the logger's link reopens it after an unplug.
            if (!ours->opened && !open(*ours, info, &problem))
                m_logger->warn(problem);
            continue;
        }
        // With First, a stored bridge counts even if its open failed. When several appear in one
        // poll, the first listed is taken and the others are skipped.
        if (m_adopt == Adopt::None || (m_adopt == Adopt::First && !m_bridges.empty()))
            continue;
        // The new bridge is not in m_bridges yet, so one match is enough here. Only the newcomer
        // is then named by its path; the bridge already logged keeps the topic id it was given.
        const bool serialShared =
            !info.serialNumber.isEmpty() &&
            std::any_of(m_bridges.begin(), m_bridges.end(), [&](const Bridge &bridge) {
                return bridge.info.serialNumber == info.serialNumber;
            });
        // A bridge still settling is tried again at the next poll.
        if (!addOne(info, serialShared, &problem))
            m_logger->warn(problem);
    }
}
