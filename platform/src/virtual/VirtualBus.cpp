// SPDX-License-Identifier: MIT
#include "VirtualBus.h"

#include "../QueuedMonitor.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

namespace meterplatform {

// Reports a handle keeps before the oldest are lost, as a HID driver's ring buffer does.
constexpr size_t kInputQueueLength = 64;
// How long after a read starts waiting the unplug-during-read fault pulls the cable.
constexpr int kUnplugDuringReadMs = 5;

// ---------------------------------------------------------------------------------------------

class VirtualHandle : public HidDevice
{
public:
    // Must be called with the bench lock held, because it adds itself to the chip's handle list
    // without locking. The shared pointer keeps the chip alive for as long as the handle exists,
    // even after the bus has dropped it.
    VirtualHandle(VirtualBus &bus, std::shared_ptr<VirtualChip> chip)
        : m_bus(bus), m_chip(std::move(chip))
    {
        m_chip->handles.push_back(this);
    }
    // Takes the bench lock itself. The mutex is not recursive, so destroying a handle while
    // holding the lock would deadlock.
    ~VirtualHandle() override
    {
        std::lock_guard<std::mutex> lock(m_bus.mutex());
        auto &handles = m_chip->handles;
        handles.erase(std::remove(handles.begin(), handles.end(), this), handles.end());
    }

    // Runs under the caller's lock. With 64 reports queued, the next one pushes out the oldest, so
    // a slow reader loses old data and keeps the newest.
    void deliver(const std::vector<uint8_t> &report)
    {
        if (m_queue.size() >= kInputQueueLength)
            m_queue.pop_front();
        m_queue.push_back(report);
        m_changed.notify_all();
    }
    // Nothing sets the flag back, so a handle stays dead even when its chip is plugged in again;
    // the host has to open the path anew. The notify ends reads that are already blocked.
    void unplugged()
    {
        m_gone = true;
        m_changed.notify_all();
    }

    mp_hid_info info() const override { return m_info; }

    int read(uint8_t *buffer, size_t capacity, int timeoutMs, size_t *length) override
    {
        std::unique_lock<std::mutex> lock(m_bus.mutex());
        if (m_gone)
            return MP_HID_ERROR_GONE;
        // The queue is tested first so that the fault is taken only by a read that is about to
        // wait; a read with data at hand leaves it armed.
        if (m_queue.empty() && m_chip->meter().takeUnplugDuringRead()) {
            VirtualBus &bus = m_bus;
            const int id = m_chip->id();
            // The work captures the bus and the id, not this handle, which may be closed before
            // the delay is over. The detach cannot run inside this call, since the timer thread
            // needs the lock that the wait below releases.
            bus.schedule(kUnplugDuringReadMs, id, [&bus, id] { bus.detach(id); });
        }
        // A cancel is noticed as a change from this snapshot. It therefore ends the reads already
        // waiting and leaves no mark on a read that starts later, which takes the new number as
        // its own starting point.
        const unsigned generation = m_cancelGeneration;
        auto ready = [&] { return !m_queue.empty() || m_gone || generation != m_cancelGeneration; };
        ++m_chip->waitingReads;
        bool arrived = true;
        // A negative time-out waits without limit and zero only polls. The predicate is checked
        // once more at the deadline, so a report that arrives just then is still returned, not
        // reported as a time-out.
        if (timeoutMs < 0)
            m_changed.wait(lock, ready);
        else
            arrived = m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        --m_chip->waitingReads;
        if (!arrived)
            return MP_HID_TIMEOUT;
        // Data wins over the other wake-up reasons: a waiting read that finds both a report and an
        // unplug or cancel returns the report. After an unplug the next read fails at the check on
        // entry, even if more reports are queued.
        if (!m_queue.empty()) {
            const std::vector<uint8_t> report = std::move(m_queue.front());
            m_queue.pop_front();
            // A report longer than the buffer is cut and the rest is lost, as the whole report has
            // already left the queue: 64 bytes read into a buffer of 16 give 16 bytes, and the
            // next read starts with the next report.
            const size_t n = std::min(capacity, report.size());
            std::memcpy(buffer, report.data(), n);
            *length = n;
            return MP_HID_OK;
        }
        return m_gone ? MP_HID_ERROR_GONE : MP_HID_CANCELLED;
    }

    // The time-out is ignored: the chip takes the report synchronously under the bench lock, so
    // there is nothing to wait for beyond the lock itself.
    int write(const uint8_t *data, size_t length, int) override
    {
        std::lock_guard<std::mutex> lock(m_bus.mutex());
        if (m_gone)
            return MP_HID_ERROR_GONE;
        return m_chip->interruptOut(data, length);
    }

    void cancel() override
    {
        std::lock_guard<std::mutex> lock(m_bus.mutex());
        ++m_cancelGeneration;
        m_changed.notify_all();
    }

    int setOutputReport(const uint8_t *data, size_t length) override
    {
        std::lock_guard<std::mutex> lock(m_bus.mutex());
        return m_gone ? MP_HID_ERROR_GONE : m_chip->setOutputReport(data, length);
    }
    int getInputReport(uint8_t *buffer, size_t capacity, size_t *length) override
    {
        std::lock_guard<std::mutex> lock(m_bus.mutex());
        return m_gone ? MP_HID_ERROR_GONE : m_chip->getInputReport(buffer, capacity, length);
    }
    int getFeatureReport(uint8_t *buffer, size_t capacity, size_t *length) override
    {
        std::lock_guard<std::mutex> lock(m_bus.mutex());
        return m_gone ? MP_HID_ERROR_GONE : m_chip->getFeatureReport(buffer, capacity, length);
    }
    int setFeatureReport(const uint8_t *data, size_t length) override
    {
        std::lock_guard<std::mutex> lock(m_bus.mutex());
        return m_gone ? MP_HID_ERROR_GONE : m_chip->setFeatureReport(data, length);
    }

    mp_hid_info m_info{};

private:
    VirtualBus &m_bus;
    std::shared_ptr<VirtualChip> m_chip;
    std::deque<std::vector<uint8_t>> m_queue;
    std::condition_variable m_changed;
    unsigned m_cancelGeneration = 0;
    bool m_gone = false;
};

// ---------------------------------------------------------------------------------------------

class VirtualMonitor : public QueuedMonitor
{
public:
    explicit VirtualMonitor(VirtualBus &bus) : QueuedMonitor(bus.mutex()), m_bus(bus) {}
    // Leaves the bus's list under the lock before the base class is destroyed, so that no event is
    // posted to a half-destroyed monitor. Like a handle, a monitor must not be destroyed with the
    // lock held.
    ~VirtualMonitor() override
    {
        std::lock_guard<std::mutex> lock(m_bus.mutex());
        m_bus.removeMonitor(this);
    }

private:
    VirtualBus &m_bus;
};

// ---------------------------------------------------------------------------------------------

class VirtualBackend : public HidBackend
{
public:
    const char *name() const override { return "virtual"; }

    std::vector<mp_hid_info> enumerate() override
    {
        VirtualBus &bus = VirtualBus::instance();
        std::lock_guard<std::mutex> lock(bus.mutex());
        std::vector<mp_hid_info> infos;
        // Chips that may not be opened are left out here and show up through inaccessible()
        // instead. The order is by id, which is the order of attaching and not that of the paths.
        for (const auto &chip : bus.chips())
            if (chip->accessible)
                infos.push_back(chip->info);
        return infos;
    }

    std::vector<std::string> inaccessible(uint16_t vendorId, uint16_t productId) override
    {
        VirtualBus &bus = VirtualBus::instance();
        std::lock_guard<std::mutex> lock(bus.mutex());
        std::vector<std::string> paths;
        for (const auto &chip : bus.chips())
            if (!chip->accessible && chip->info.vendor_id == vendorId &&
                chip->info.product_id == productId)
                paths.push_back(chip->info.path);
        return paths;
    }

    std::unique_ptr<HidDevice> open(const std::string &path, int *status) override
    {
        VirtualBus &bus = VirtualBus::instance();
        std::lock_guard<std::mutex> lock(bus.mutex());
        for (const auto &chip : bus.chips()) {
            if (!samePath(chip->info.path, path))
                continue;
            if (!chip->accessible) {
                *status = MP_HID_ERROR_ACCESS;
                return nullptr;
            }
            // Built while the lock is held, as its constructor requires. The info is a copy, so
            // the handle keeps the path it was opened with even if the chip later gets another
            // one.
            auto handle = std::make_unique<VirtualHandle>(bus, chip);
            handle->m_info = chip->info;
            *status = MP_HID_OK;
            return handle;
        }
        *status = MP_HID_ERROR_NOT_FOUND;
        return nullptr;
    }

    std::unique_ptr<HidMonitor> openMonitor() override
    {
        VirtualBus &bus = VirtualBus::instance();
        auto monitor = std::make_unique<VirtualMonitor>(bus);
        if (!monitor->valid())
            return nullptr;
        // Locked only now because a monitor rejected above is destroyed on return, and its
        // destructor takes the same lock. Removing a monitor that was never added is harmless,
        // since the erase then finds nothing.
        std::lock_guard<std::mutex> lock(bus.mutex());
        bus.addMonitor(monitor.get());
        return monitor;
    }
};

std::unique_ptr<HidBackend> makeVirtualBackend()
{
    return std::make_unique<VirtualBackend>();
}

// ---------------------------------------------------------------------------------------------

VirtualChip::VirtualChip(VirtualBus &bus, int id, const meterbench::BridgeSetup &setup)
    : m_bus(bus), m_id(id)
{
    // The cleared path is what tells plugIn that the chip has not been given one yet.
    std::memset(&info, 0, sizeof info);
    // The meter's output comes back through fromMeter, which is pure virtual here, so the meter
    // must not transmit before the derived chip is constructed. Its delayed work carries the
    // chip's id and is dropped if the chip is off the bus when it falls due. The seed differs per
    // chip and repeats from run to run: id 0 gets 1000, id 1 gets 1001.
    m_meter = std::make_unique<VirtualMeter>(
        setup, [this](const std::vector<uint8_t> &bytes) { fromMeter(bytes); },
        [&bus, id](int delayMs, std::function<void()> work) {
            bus.schedule(delayMs, id, std::move(work));
        },
        unsigned(1000 + id));
}

// Only the decoded bytes reach the meter; the framing and parity flags are dropped. If the
// settings differ so much that nothing is decoded, the meter is not called at all.
void VirtualChip::toMeter(const std::vector<uint8_t> &bytes)
{
    const UartReceived line = uartTransfer(bytes, uart(), VirtualMeter::uart());
    if (!line.bytes.empty())
        m_meter->receive(line.bytes);
}

UartReceived VirtualChip::lineFromMeter(const std::vector<uint8_t> &bytes) const
{
    return uartTransfer(bytes, VirtualMeter::uart(), uart());
}

void VirtualChip::pushInput(const std::vector<uint8_t> &report)
{
    for (VirtualHandle *handle : handles)
        handle->deliver(report);
}

// Fills everything that stays the same for the chip's lifetime; the path is left to plugIn. Id 0
// gives the physical name "usb-virtual-1.1/input0".
void VirtualChip::fillCommonInfo(uint16_t vendorId, uint16_t productId, uint16_t release)
{
    info.vendor_id = vendorId;
    info.product_id = productId;
    info.release_number = release;
    copyText(info.hardware_id, sizeof info.hardware_id,
             hardwareIdText(vendorId, productId, release));
    copyText(info.description, sizeof info.description, "HID-compliant vendor-defined device");
    copyText(info.enumerator_name, sizeof info.enumerator_name, "HID");
    copyText(info.physical_object_name, sizeof info.physical_object_name,
             "usb-virtual-1." + std::to_string(m_id + 1) + "/input0");
}

// ---------------------------------------------------------------------------------------------

VirtualBus &VirtualBus::instance()
{
    // Never destroyed: handles and the timer thread may outlive every static object.
    static VirtualBus *const bus = [] {
        auto *created = new VirtualBus;
        // The timer thread is already running by now, so the bench must be locked while the first
        // chips are attached.
        std::lock_guard<std::mutex> lock(created->m_mutex);
        created->loadEnvironment();
        return created;
    }();
    return *bus;
}

VirtualBus::VirtualBus()
{
    m_thread = std::thread([this] { run(); });
    // Nobody joins the thread. It can run on the members for good because the bus is never
    // destroyed.
    m_thread.detach();
}

// Sleeps until the earliest timer is due and starts over after every wake-up, because a new timer
// may have come in front or the wake-up may have been spurious. The lock is given up only while
// waiting, so work runs with it held and must not take it again.
void VirtualBus::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_timers.empty()) {
            m_timerChanged.wait(lock);
            continue;
        }
        const auto due = m_timers.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            m_timerChanged.wait_until(lock, due);
            continue;
        }
        // The entry is moved out and erased before it runs, since the work may itself schedule
        // more and change the queue.
        auto entry = std::move(m_timers.begin()->second);
        m_timers.erase(m_timers.begin());
        // A negative id means work tied to no chip, which runs in any case. Other work is
        // discarded, not postponed, when its chip is not attached at this moment.
        if (entry.first < 0 || m_chips.count(entry.first))
            entry.second();
    }
}

// Even with a delay of 0 the work runs on the timer thread, never inside this call. Work with the
// same due time runs in the order it was scheduled.
void VirtualBus::schedule(int delayMs, int id, std::function<void()> work)
{
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    m_timers.emplace(due, std::make_pair(id, std::move(work)));
    m_timerChanged.notify_all();
}

int VirtualBus::attach(const meterbench::BridgeSetup &setup)
{
    // Functions run from 0 to 25, on variant A only to 23. The check comes before the id is taken,
    // so a refused setup uses up no number.
    if (setup.function < 0 || setup.function > 25 ||
        (setup.variant == meterbench::MeterVariant::A && setup.function > 23))
        return -1;
    const int id = m_nextId++;
    std::shared_ptr<VirtualChip> chip = setup.bridge == meterbench::BridgeKind::Zarnik
                                            ? makeZarnikChip(*this, id, setup)
                                            : makeTamrixChip(*this, id, setup);
    plugIn(chip);
    return id;
}

void VirtualBus::plugIn(const std::shared_ptr<VirtualChip> &chip)
{
    const auto taken = [this](const std::string &path) {
        for (const auto &entry : m_chips) {
            if (path == entry.second->info.path)
                return true;
        }
        return false;
    };
    // A chip plugged back keeps its path while it is free; otherwise the lowest free number,
    // as hidraw hands them out.
    if (chip->info.path[0] == '\0' || taken(chip->info.path)) {
        // With hidraw0 and hidraw2 taken, the chip gets hidraw1. The search ends because only
        // finitely many chips are attached.
        for (int number = 0;; ++number) {
            const std::string candidate = "/dev/virtual/hidraw" + std::to_string(number);
            if (!taken(candidate)) {
                copyText(chip->info.path, sizeof chip->info.path, candidate);
                break;
            }
        }
    }
    m_unplugged.erase(chip->id());
    chip->attached = true;
    m_chips[chip->id()] = chip;
    raise(MP_HID_ARRIVAL, chip->info);
}

// The caller must pass its own shared pointer, not a reference to the entry in m_chips, which is
// erased here while the chip is still needed for the removal event.
void VirtualBus::unplug(const std::shared_ptr<VirtualChip> &chip)
{
    chip->attached = false;
    for (VirtualHandle *handle : chip->handles)
        handle->unplugged();
    m_chips.erase(chip->id());
    raise(MP_HID_REMOVAL, chip->info);
}

bool VirtualBus::detach(int id)
{
    const std::shared_ptr<VirtualChip> found = chip(id);
    if (!found)
        return false;
    unplug(found);
    m_unplugged[id] = found;
    return true;
}

bool VirtualBus::plug(int id)
{
    const auto found = m_unplugged.find(id);
    if (found == m_unplugged.end())
        return false;
    // A copy is needed because plugIn erases the entry that the iterator points to.
    const std::shared_ptr<VirtualChip> plugged = found->second;
    // Reset before plugIn, so that the chip has already lost its RAM state when its arrival is
    // announced.
    plugged->powerOn();
    plugIn(plugged);
    return true;
}

void VirtualBus::detachAll()
{
    // Walks a copy of the list, as unplug erases from the map behind it.
    for (const auto &found : chips())
        unplug(found);
    m_unplugged.clear();
}

void VirtualBus::reenumerate(int id, std::function<void()> powerOn)
{
    const std::shared_ptr<VirtualChip> found = chip(id);
    if (!found)
        return;
    unplug(found);
    // Scheduled without a chip id: the chip is off the bus during these 20 ms, so work under its
    // own id would be discarded. The captured pointer keeps the chip alive until then.
    schedule(20, -1, [this, found, powerOn] {
        powerOn();
        plugIn(found);
    });
}

std::shared_ptr<VirtualChip> VirtualBus::chip(int id) const
{
    const auto found = m_chips.find(id);
    return found == m_chips.end() ? nullptr : found->second;
}

std::shared_ptr<VirtualChip> VirtualBus::knownChip(int id) const
{
    const auto found = m_unplugged.find(id);
    return found == m_unplugged.end() ? chip(id) : found->second;
}

std::vector<std::shared_ptr<VirtualChip>> VirtualBus::chips() const
{
    std::vector<std::shared_ptr<VirtualChip>> list;
    for (const auto &entry : m_chips)
        list.push_back(entry.second);
    return list;
}

void VirtualBus::addMonitor(VirtualMonitor *monitor)
{
    m_monitors.push_back(monitor);
}

void VirtualBus::removeMonitor(VirtualMonitor *monitor)
{
    m_monitors.erase(std::remove(m_monitors.begin(), m_monitors.end(), monitor), m_monitors.end());
}

// Posts to every monitor under the caller's lock. The event is zeroed first so that no unset field
// or padding carries stack contents.
void VirtualBus::raise(int kind, const mp_hid_info &info)
{
    mp_hid_event event;
    std::memset(&event, 0, sizeof event);
    event.kind = kind;
    std::memcpy(event.path, info.path, sizeof event.path);
    event.info = info;
    for (VirtualMonitor *monitor : m_monitors)
        monitor->post(event);
}

bool VirtualBus::loadEnvironment()
{
    detachAll();
    ++m_eventGeneration; // the events of the last start still to come are dropped
    m_lastError.clear();
    const char *text = std::getenv("METERDESK_BENCH");
    std::vector<meterbench::BridgeSetup> setups;
    if (!text || !*text) {
        setups.emplace_back(); // one Zarnik bridge, table A meter, DCV
    } else if (!meterbench::parseBench(text, &setups, &m_lastError)) {
        std::fprintf(stderr, "MeterDesk: METERDESK_BENCH: %s; no virtual bridge is attached.\n",
                     m_lastError.c_str());
        return false;
    }
    std::vector<int> ids;
    // A refused setup puts -1 in the list, which keeps the positions in step with the bridge
    // numbers the events use.
    for (const meterbench::BridgeSetup &setup : setups)
        ids.push_back(attach(setup));
    // Bad events undo the attached bridges too, so a failed start leaves an empty bus and the
    // reason in m_lastError.
    if (!scheduleEvents(ids)) {
        detachAll();
        return false;
    }
    return true;
}

bool VirtualBus::scheduleEvents(const std::vector<int> &ids)
{
    const char *text = std::getenv("METERDESK_BENCH_EVENTS");
    std::vector<meterbench::BenchEvent> events;
    if (!text || !*text)
        return true;
    if (!meterbench::parseBenchEvents(text, int(ids.size()), &events, &m_lastError)) {
        std::fprintf(stderr,
                     "MeterDesk: METERDESK_BENCH_EVENTS: %s; no virtual bridge is attached.\n",
                     m_lastError.c_str());
        return false;
    }
    // Copied into each piece of work and compared with the member when it falls due: events
    // planned under generation 1 do nothing once a reload has made it 2.
    const unsigned generation = m_eventGeneration;
    for (const meterbench::BenchEvent &event : events) {
        // Times count from this call and are rounded to whole milliseconds, so 0.25 s becomes 250.
        const int id = ids.at(size_t(event.bridge));
        // Not tied to the chip: a plug comes while it is unplugged.
        schedule(int(std::lround(event.seconds * 1000)), -1, [this, generation, event, id] {
            if (generation == m_eventGeneration)
                apply(event, id);
        });
    }
    return true;
}

void VirtualBus::apply(const meterbench::BenchEvent &event, int id)
{
    // Looks among the unplugged chips as well, since Plug needs one and Silent or Talk may change
    // a meter while its cable is out. An unplug of an unplugged chip or a plug of an attached one
    // has no effect.
    const std::shared_ptr<VirtualChip> found = knownChip(id);
    if (!found)
        return;
    switch (event.kind) {
    case meterbench::EventKind::Unplug:
        detach(id);
        break;
    case meterbench::EventKind::Plug:
        plug(id);
        break;
    case meterbench::EventKind::Silent:
    case meterbench::EventKind::Talk: {
        // Changes the one flag in a copy and writes it back, so the other faults set on the meter
        // stay as they are.
        meterbench::Faults faults = found->meter().faults();
        faults.silent = event.kind == meterbench::EventKind::Silent;
        found->meter().setFaults(faults);
        break;
    }
    }
}

} // namespace meterplatform
