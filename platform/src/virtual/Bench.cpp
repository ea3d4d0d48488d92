// SPDX-License-Identifier: MIT
// The bench's control interface and the METERDESK_BENCH syntax.

#include "VirtualBus.h"

#include <cmath>
#include <cstdlib>
#include <strings.h>

namespace meterbench {

using meterplatform::MeterModel;
using meterplatform::VirtualBus;
using meterplatform::VirtualChip;

namespace {

// Turns bench text into setups and timed events, and passes control calls on to the one
// VirtualBus. The two parsers build their result in local storage and hand it over only when the
// whole text is good, so a refused text leaves the caller's output as it was. The control
// functions take the bus mutex for their whole body and return values rather than references, so
// nothing they return depends on the lock afterwards. That mutex is a plain std::mutex, so code
// running under it must not call another of these control functions.
std::string trimmed(const std::string &text)
{
    const size_t first = text.find_first_not_of(" \t");
    // Text of blanks alone has to leave here: substr with npos as its start would throw.
    if (first == std::string::npos)
        return {};
    // For " 5 " the first and last kept positions are both 1, which gives a length of 1 - 1 + 1 =
    // 1.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Gives one part more than there are separators and keeps empty ones: "a,,b" gives "a", "" and
// "b", and an empty text gives one empty part. The callers rely on this to notice a stray or
// trailing comma.
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(
            text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

// Accepts the text only if strtod uses it up to its end, so "5V" fails. *value may be overwritten
// even when the result is false, so callers pass a field of a local object.
bool number(const std::string &text, double *value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    // NaN or infinity would make every reading NaN.
    return end && *end == '\0' && std::isfinite(*value);
}

// LEVEL[~AMPLITUDE[/PERIOD]]
bool parseSignal(const std::string &text, Signal *signal)
{
    // The text is taken apart from the right, each step cutting off what it has read. "5~0.5/10"
    // gives period 10 and leaves "5~0.5", then gives amplitude 0.5 and leaves "5" as the level.
    // Parts that are not given keep the defaults of Signal.
    std::string rest = text;
    Signal parsed;
    const size_t slash = rest.find('/');
    if (slash != std::string::npos) {
        if (!number(rest.substr(slash + 1), &parsed.periodSeconds) || parsed.periodSeconds <= 0)
            return false;
        rest.erase(slash);
    }
    const size_t tilde = rest.find('~');
    if (tilde != std::string::npos) {
        if (!number(rest.substr(tilde + 1), &parsed.amplitude))
            return false;
        rest.erase(tilde);
    } else if (slash != std::string::npos) {
        return false; // a period without an amplitude means nothing
    }
    if (!number(rest, &parsed.level))
        return false;
    *signal = parsed;
    return true;
}

// Attached or unplugged: the meter runs on its own battery either way.
template <typename Action> auto withChip(int bridge, Action action)
{
    // The action runs before the lock is released and gets the shared pointer as knownChip returns
    // it, so it has to test for null. The auto return type makes a copy of what the action
    // returns, even if that is a reference into the chip.
    VirtualBus &bus = VirtualBus::instance();
    std::lock_guard<std::mutex> lock(bus.mutex());
    return action(bus.knownChip(bridge));
}

} // namespace

// Accepts a comma-separated list of bridges, or "none" for a bench without bridges. One bad entry
// refuses the whole list, and *error then quotes that entry. Both output pointers may be null, so
// the function can also serve as a mere syntax check.
bool parseBench(const std::string &text, std::vector<BridgeSetup> *setups, std::string *error)
{
    std::vector<BridgeSetup> parsed;
    // Always returns false, so a caller can report and leave in one statement.
    auto fail = [error](const std::string &entry, const std::string &why) {
        if (error)
            *error = "\"" + entry + "\": " + why;
        return false;
    };
    // "none" has to be tested before the list is split, as it would otherwise fail as an entry
    // with too few fields. An empty text is not the same as "none": it splits into one empty entry
    // and is refused.
    if (strcasecmp(trimmed(text).c_str(), "none") == 0) {
        if (setups)
            setups->clear();
        return true;
    }
    for (const std::string &raw : split(text, ',')) {
        const std::string entry = trimmed(raw);
        const std::vector<std::string> fields = split(entry, ':');
        if (entry.empty())
            return fail(entry, "empty bridge entry (expected BRIDGE:VARIANT:FUNCTION[:SIGNAL])");
        if (fields.size() < 3 || fields.size() > 4)
            return fail(entry, "expected BRIDGE:VARIANT:FUNCTION[:SIGNAL]");
        // A fresh setup for each entry, so that no signal or AC flag carries over from the entry
        // before.
        BridgeSetup setup;
        if (strcasecmp(fields[0].c_str(), "zarnik") == 0)
            setup.bridge = BridgeKind::Zarnik;
        else if (strcasecmp(fields[0].c_str(), "tamrix") == 0)
            setup.bridge = BridgeKind::Tamrix;
        else
            return fail(entry, "bridge must be zarnik or tamrix");
        if (strcasecmp(fields[1].c_str(), "A") == 0)
            setup.variant = MeterVariant::A;
        else if (strcasecmp(fields[1].c_str(), "B") == 0)
            setup.variant = MeterVariant::B;
        else
            return fail(entry, "meter variant must be A or B");
        // The name also settles setup.ac, because "ACDC-AC" shares its function code with another
        // mode and differs only in that flag.
        setup.function = MeterModel::functionByName(fields[2], &setup.ac);
        if (setup.function < 0)
            return fail(entry, "unknown meter function \"" + fields[2] + "\"");
        // Codes above 23 exist on variant B only, so the variant has to be known before this test.
        if (setup.variant == MeterVariant::A && setup.function > 23)
            return fail(entry, "function " + fields[2] + " needs a table B meter");
        if (fields.size() == 4) {
            if (!parseSignal(fields[3], &setup.signal))
                return fail(entry, "signal must be LEVEL[~AMPLITUDE[/PERIOD]], e.g. 5~0.5/10");
            // Tells a signal given in the text from the default one that setup.signal holds
            // otherwise.
            setup.hasSignal = true;
        }
        parsed.push_back(setup);
    }
    if (setups)
        *setups = parsed;
    return true;
}

// Accepts a comma-separated list of timed events. Unlike parseBench, a blank text is valid here
// and means no events. Events keep the order of the text; they are not sorted by time.
bool parseBenchEvents(const std::string &text, int bridgeCount, std::vector<BenchEvent> *events,
                      std::string *error)
{
    auto fail = [error](const std::string &entry, const std::string &why) {
        if (error)
            *error = "\"" + entry + "\": " + why;
        return false;
    };
    static const struct
    {
        const char *name;
        EventKind kind;
    } kinds[] = {{"unplug", EventKind::Unplug},
                 {"plug", EventKind::Plug},
                 {"silent", EventKind::Silent},
                 {"talk", EventKind::Talk}};
    std::vector<BenchEvent> parsed;
    if (trimmed(text).empty()) {
        if (events)
            events->clear();
        return true;
    }
    for (const std::string &raw : split(text, ',')) {
        const std::string entry = trimmed(raw);
        const size_t colon = entry.find(':');
        const size_t at = entry.find('@');
        // The colon must come before the at sign, because the length at - colon - 1 below would
        // otherwise wrap around. In "unplug:0@5" they stand at 6 and 8, which leaves one character
        // for the bridge.
        if (colon == std::string::npos || at == std::string::npos || at < colon)
            return fail(entry, "expected EVENT:BRIDGE@SECONDS, e.g. unplug:0@5");
        BenchEvent event;
        const std::string name = trimmed(entry.substr(0, colon));
        bool known = false;
        for (const auto &kind : kinds) {
            if (strcasecmp(name.c_str(), kind.name) == 0) {
                event.kind = kind.kind;
                known = true;
            }
        }
        if (!known)
            return fail(entry, "event must be unplug, plug, silent or talk");
        const std::string bridge = trimmed(entry.substr(colon + 1, at - colon - 1));
        char *end = nullptr;
        const long index = std::strtol(bridge.c_str(), &end, 10);
        // The empty text is tested first, since strtol would read it as 0 and stop at its end just
        // like a good number. A number too large for long comes back as LONG_MAX and fails the
        // comparison with bridgeCount, so the cast to int below stays in range.
        if (bridge.empty() || bridge[0] == '-' || *end != '\0' || index >= bridgeCount)
            return fail(entry, "bridge must be an index from 0 to one below the " +
                                   std::to_string(bridgeCount) + " bridges of the bench");
        event.bridge = int(index);
        // number() has already refused NaN and infinity, so these two comparisons are enough to
        // bound the time.
        if (!number(trimmed(entry.substr(at + 1)), &event.seconds) || event.seconds < 0 ||
            event.seconds > 1e6)
            return fail(entry, "seconds must be a number from 0 to 1e6");
        parsed.push_back(event);
    }
    if (events)
        *events = parsed;
    return true;
}

// Has the bus load its setup from the environment again, under the lock, so that no other control
// call sees it half done.
bool reset()
{
    VirtualBus &bus = VirtualBus::instance();
    std::lock_guard<std::mutex> lock(bus.mutex());
    return bus.loadEnvironment();
}

// The string is copied into the return value before the lock is released.
std::string lastError()
{
    VirtualBus &bus = VirtualBus::instance();
    std::lock_guard<std::mutex> lock(bus.mutex());
    return bus.lastError();
}

int attach(const BridgeSetup &setup)
{
    VirtualBus &bus = VirtualBus::instance();
    std::lock_guard<std::mutex> lock(bus.mutex());
    return bus.attach(setup);
}

bool detach(int bridge)
{
    VirtualBus &bus = VirtualBus::instance();
    std::lock_guard<std::mutex> lock(bus.mutex());
    return bus.detach(bridge);
}

bool plug(int bridge)
{
    VirtualBus &bus = VirtualBus::instance();
    std::lock_guard<std::mutex> lock(bus.mutex());
    return bus.plug(bridge);
}

// A snapshot of the ids: bridges may come and go as soon as the lock is released.
std::vector<int> bridges()
{
    VirtualBus &bus = VirtualBus::instance();
    std::lock_guard<std::mutex> lock(bus.mutex());
    std::vector<int> ids;
    for (const auto &chip : bus.chips())
        ids.push_back(chip->id());
    return ids;
}

// Empty for an unknown bridge and also for an unplugged one; identity() still gives the path in
// the second case.
std::string devicePath(int bridge)
{
    return withChip(bridge, [](const std::shared_ptr<VirtualChip> &chip) {
        return chip && chip->attached ? std::string(chip->info.path) : std::string();
    });
}

// An unplugged bridge keeps its path, serial number and port here, with attached false. An unknown
// one gives a default BridgeIdentity.
BridgeIdentity identity(int bridge)
{
    VirtualBus &bus = VirtualBus::instance();
    std::lock_guard<std::mutex> lock(bus.mutex());
    const std::shared_ptr<VirtualChip> chip = bus.knownChip(bridge);
    BridgeIdentity identity;
    if (chip) {
        identity.attached = chip->attached;
        identity.path = chip->info.path;
        identity.serialNumber = chip->info.serial_number;
        identity.port = chip->info.physical_object_name;
    }
    return identity;
}

void setSerialNumber(int bridge, const std::string &serial)
{
    VirtualBus &bus = VirtualBus::instance();
    std::lock_guard<std::mutex> lock(bus.mutex());
    if (const std::shared_ptr<VirtualChip> chip = bus.knownChip(bridge))
        meterplatform::copyText(chip->info.serial_number, sizeof chip->info.serial_number, serial);
}

void setAccessible(int bridge, bool accessible)
{
    // The 0 returned by this action carries no meaning; an unknown bridge is silently ignored.
    withChip(bridge, [accessible](const std::shared_ptr<VirtualChip> &chip) {
        if (chip)
            chip->accessible = accessible;
        return 0;
    });
}

// An unknown bridge gives a default MeterState, which the caller cannot tell from a real one by
// the call alone.
MeterState meterState(int bridge)
{
    return withChip(bridge, [](const std::shared_ptr<VirtualChip> &chip) {
        return chip ? chip->meter().state() : MeterState{};
    });
}

// Pastes the call behind chip->meter(). so that setNoise(fraction) becomes
// chip->meter().setNoise(fraction), run under the bus lock. Capturing by reference is fine because
// the action has finished before the setter returns. Unknown bridges are ignored.
#define METER_SETTER(call)                                                                         \
    withChip(bridge, [&](const std::shared_ptr<VirtualChip> &chip) {                               \
        if (chip)                                                                                  \
            chip->meter().call;                                                                    \
        return 0;                                                                                  \
    })

void setFunction(int bridge, int function)
{
    METER_SETTER(setFunction(function));
}

void setSignal(int bridge, const Signal &signal)
{
    METER_SETTER(setSignal(signal));
}

void setNoise(int bridge, double fraction)
{
    METER_SETTER(setNoise(fraction));
}

void setBatteryLow(int bridge, bool low)
{
    METER_SETTER(setBatteryLow(low));
}

void setReplyDelay(int bridge, int milliseconds)
{
    METER_SETTER(setReplyDelay(milliseconds));
}

void setFaults(int bridge, const Faults &faults)
{
    METER_SETTER(setFaults(faults));
}

#undef METER_SETTER

// Returns a copy; to change faults, edit the copy and pass it to setFaults. Another thread's
// change between the two calls would be overwritten.
Faults faults(int bridge)
{
    return withChip(bridge, [](const std::shared_ptr<VirtualChip> &chip) {
        return chip ? chip->meter().faults() : Faults{};
    });
}

// The rate the chip's UART is set to, whether or not the bridge is plugged in; 0 means an unknown
// bridge.
uint32_t chipBaudRate(int bridge)
{
    return withChip(bridge, [](const std::shared_ptr<VirtualChip> &chip) {
        return chip ? chip->uart().baudRate : 0u;
    });
}

std::vector<uint8_t> zarnikBlock(int bridge)
{
    return withChip(bridge, [](const std::shared_ptr<VirtualChip> &chip) {
        return chip ? chip->configBlock() : std::vector<uint8_t>();
    });
}

// The count at the moment of the call; it can be out of date once the lock is released.
int waitingReads(int bridge)
{
    return withChip(bridge, [](const std::shared_ptr<VirtualChip> &chip) {
        return chip ? chip->waitingReads : 0;
    });
}

} // namespace meterbench
