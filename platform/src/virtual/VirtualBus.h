// SPDX-License-Identifier: MIT
#pragma once

// The in-process HID bus of the meter bench. One lock guards the whole bench: every chip,
// meter, handle and monitor, and the timer queue whose work runs under it.

#include "../HidBackend.h"
#include "VirtualMeter.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace meterplatform {

class VirtualBus;
class VirtualHandle;

// A bridge chip on the bus with its meter behind it.
class VirtualChip
{
public:
    VirtualChip(VirtualBus &bus, int id, const meterbench::BridgeSetup &setup);
    virtual ~VirtualChip() = default;
    VirtualChip(const VirtualChip &) = delete;
    VirtualChip &operator=(const VirtualChip &) = delete;

    int id() const { return m_id; }
    mp_hid_info info; // path filled in by the bus on attach
    bool attached = false;
    bool accessible = true;
    std::vector<VirtualHandle *> handles;
    int waitingReads = 0; // interrupt reads blocked on any handle of this chip

    VirtualMeter &meter() { return *m_meter; }

    // Host side, results as in hid.h.
    virtual int interruptOut(const uint8_t *data, size_t length) = 0;
    virtual int setOutputReport(const uint8_t *data, size_t length) = 0;
    virtual int getInputReport(uint8_t *buffer, size_t capacity, size_t *length) = 0;
    virtual int getFeatureReport(uint8_t *buffer, size_t capacity, size_t *length) = 0;
    virtual int setFeatureReport(const uint8_t *data, size_t length) = 0;

    // Power comes back with the cable: the chip forgets what it keeps in RAM.
    virtual void powerOn() {}
    // The chip's UART setting now.
    virtual UartConfig uart() const = 0;
    virtual std::vector<uint8_t> configBlock() const { return {}; }
    // Meter side: bytes the meter put on the line.
    virtual void fromMeter(const std::vector<uint8_t> &bytes) = 0;

protected:
    // Puts bytes on the line towards the meter at the chip's UART setting.
    void toMeter(const std::vector<uint8_t> &bytes);
    // Decodes the meter's bytes at the chip's UART setting.
    UartReceived lineFromMeter(const std::vector<uint8_t> &bytes) const;
    // Delivers an input report to every open handle.
    void pushInput(const std::vector<uint8_t> &report);
    void fillCommonInfo(uint16_t vendorId, uint16_t productId, uint16_t release);

    VirtualBus &m_bus;
    int m_id;
    std::unique_ptr<VirtualMeter> m_meter;
};

std::shared_ptr<VirtualChip> makeZarnikChip(VirtualBus &bus, int id,
                                            const meterbench::BridgeSetup &setup);
std::shared_ptr<VirtualChip> makeTamrixChip(VirtualBus &bus, int id,
                                            const meterbench::BridgeSetup &setup);

class VirtualMonitor;

class VirtualBus
{
public:
    // The bench, with the bridges of METERDESK_BENCH attached on first use.
    static VirtualBus &instance();

    std::mutex &mutex() { return m_mutex; }

    // Everything below expects the lock to be held.
    int attach(const meterbench::BridgeSetup &setup);
    // Unplugs a chip and keeps it for plug.
    bool detach(int id);
    bool plug(int id);
    // Unplugs every chip and forgets them all.
    void detachAll();
    // Unplugs a chip and plugs it in again shortly after, as a chip reset does.
    void reenumerate(int id, std::function<void()> powerOn);
    // An attached chip.
    std::shared_ptr<VirtualChip> chip(int id) const;
    // An attached or an unplugged chip.
    std::shared_ptr<VirtualChip> knownChip(int id) const;
    std::vector<std::shared_ptr<VirtualChip>> chips() const;
    // Runs work after a delay while chip id is still attached.
    void schedule(int delayMs, int id, std::function<void()> work);
    void addMonitor(VirtualMonitor *monitor);
    void removeMonitor(VirtualMonitor *monitor);
    bool loadEnvironment();
    std::string lastError() const { return m_lastError; }

private:
    VirtualBus();
    void plugIn(const std::shared_ptr<VirtualChip> &chip);
    void unplug(const std::shared_ptr<VirtualChip> &chip);
    void raise(int kind, const mp_hid_info &info);
    void run();
    // METERDESK_BENCH_EVENTS on the bridges just attached, in their order.
    bool scheduleEvents(const std::vector<int> &ids);
    void apply(const meterbench::BenchEvent &event, int id);

    std::mutex m_mutex;
    std::condition_variable m_timerChanged;
    std::multimap<std::chrono::steady_clock::time_point, std::pair<int, std::function<void()>>>
        m_timers;
    std::map<int, std::shared_ptr<VirtualChip>> m_chips;     // attached, by id
    std::map<int, std::shared_ptr<VirtualChip>> m_unplugged; // detached, for plug
    // Events of an earlier start are dropped when they come due.
    unsigned m_eventGeneration = 0;
    std::vector<VirtualMonitor *> m_monitors;
    int m_nextId = 0;
    std::string m_lastError;
    std::thread m_thread;
};

} // namespace meterplatform
