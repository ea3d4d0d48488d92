// SPDX-License-Identifier: MIT
#pragma once

// Control of the virtual meter bench: the in-process HID bus with virtual bridge chips and a
// virtual meter behind each. The HID layer shows these devices when METERDESK_HID=virtual.
// Tests, benchmarks and the soak program use this to attach and detach bridges, steer the
// meters and inject faults. Every call is thread-safe. Bridges are named by the id attach
// returns; calls with an unknown id do nothing and return empty values. The meter and chip
// calls reach an unplugged bridge too: its meter goes on by itself.

#include <cstdint>
#include <string>
#include <vector>

namespace meterbench {

enum class BridgeKind
{
    Zarnik,
    Tamrix
};

// Table A meters, and table B meters (functions 24 and 25, the AC/DC bit).
enum class MeterVariant
{
    A,
    B
};

// A smooth reading: level + amplitude * sin(2 pi t / period), in the function's base unit
// (V, A, ohm, Hz, F, %, degrees, or plain counts), plus noise.
struct Signal
{
    double level = 0;
    double amplitude = 0;
    double periodSeconds = 10;
};

struct BridgeSetup
{
    BridgeKind bridge = BridgeKind::Zarnik;
    MeterVariant variant = MeterVariant::A;
    int function = 2;       // meter function code, DCV
    bool ac = false;        // AC+DC (function 25) shows AC
    bool hasSignal = false; // false: the function's own default signal
    Signal signal;
};

// Parses the METERDESK_BENCH text, a comma-separated list of bridges:
//   BRIDGE:VARIANT:FUNCTION[:LEVEL[~AMPLITUDE[/PERIOD]]]
// BRIDGE is zarnik or tamrix, VARIANT A or B, FUNCTION a name (ACV, ACMV, DCV, DCMV, FREQ,
// DUTY, RES, SHORT, DIODE, CAP, TEMPC, TEMPF, DCUA, ACUA, DCMA, ACMA, DCA, ACA, HFE, LIVE, NCV,
// LOZV, VFREQ, VDUTY, LPF, ACDC, ACDC-AC) or a code 0..25; all case-insensitive. "none" is an
// empty bench. On failure returns false with a message in *error.
bool parseBench(const std::string &text, std::vector<BridgeSetup> *setups, std::string *error);

// What the bench does to a bridge at a time in a run.
enum class EventKind
{
    Unplug, // detach
    Plug,   // plug
    Silent, // the meter stops answering (Faults::silent)
    Talk    // it answers again
};

struct BenchEvent
{
    EventKind kind = EventKind::Unplug;
    int bridge = 0;     // index into the bridges of METERDESK_BENCH, from 0
    double seconds = 0; // after the bench's start
};

// Parses the METERDESK_BENCH_EVENTS text, a comma-separated list of EVENT:BRIDGE@SECONDS with
// EVENT unplug, plug, silent or talk (any case), BRIDGE an index below bridgeCount and SECONDS
// a time of 0 or more, decimals allowed; e.g. "unplug:0@5,plug:0@8.5". Empty text is no event.
// On failure returns false with a message naming the bad entry in *error, *events untouched.
bool parseBenchEvents(const std::string &text, int bridgeCount, std::vector<BenchEvent> *events,
                      std::string *error);

// Detaches every bridge (and forgets the unplugged ones), attaches those of METERDESK_BENCH
// (default: one Zarnik bridge with a table A meter in DCV) and schedules the events of
// METERDESK_BENCH_EVENTS, counted from now; those of an earlier start are dropped. The first
// use of the bench starts it this way. False, with no bridge attached, no event scheduled and
// lastError() set, for a bad text of either variable.
bool reset();
std::string lastError();

// Attaches a bridge (raising an arrival) and returns its id, or -1 for an invalid setup.
int attach(const BridgeSetup &setup);
// Unplugs it: open handles fail from now on, a removal is raised. The bridge is kept for plug.
bool detach(int bridge);
// Plugs an unplugged bridge back in, raising an arrival: the same chip with the same serial
// number and USB port, the path it had unless another bridge took it meanwhile, its meter as
// it was. The Tamrix chip starts from its power-on state (its UART disabled, at 115200 baud),
// the Zarnik chip keeps its configuration block, as the real chips do. False for a bridge
// that is attached or unknown.
bool plug(int bridge);
// The attached bridges.
std::vector<int> bridges();
std::string devicePath(int bridge);

// What tells a bridge apart on the bus, of an attached or an unplugged bridge (empty texts
// for an unknown id). Serial numbers: the Zarnik chip reports "ZK" and six digits, the Tamrix
// chip eight hex digits, both from the bridge's id; the port is its own USB port
// (physical_object_name).
struct BridgeIdentity
{
    bool attached = false;
    std::string path;
    std::string serialNumber;
    std::string port;
};
BridgeIdentity identity(int bridge);
// The USB serial number the chip reports from now on; empty for a chip without one.
void setSerialNumber(int bridge, const std::string &serial);

// A bridge that exists but the user may not open: left out of enumeration, found by
// mp_hid_find_inaccessible, refused by mp_hid_open with MP_HID_ERROR_ACCESS.
void setAccessible(int bridge, bool accessible);

enum class MaxMin
{
    Off,
    Max,
    Min
};
enum class Peak
{
    Off,
    Max,
    Min
};

struct MeterState
{
    MeterVariant variant = MeterVariant::A;
    int function = 0;
    int range = 0;
    bool manualRange = false;
    bool hold = false;
    bool rel = false;
    MaxMin maxMin = MaxMin::Off;
    Peak peak = Peak::Off;
    bool light = false;
    bool ac = false; // AC+DC shows AC
    bool batteryLow = false;
    std::string display;           // the 7 display characters of the last reply
    uint64_t bytesReceived = 0;    // bytes that reached the meter's UART
    uint64_t requests = 0;         // request frames that passed the check
    uint64_t badFrames = 0;        // frames that failed it
    uint64_t polls = 0;            // 0x5E requests
    uint64_t replies = 0;          // measurement replies sent
    uint64_t acknowledgements = 0; // acknowledgements sent
};
MeterState meterState(int bridge);

void setFunction(int bridge, int function);
void setSignal(int bridge, const Signal &signal); // for the current function
// Noise as a fraction of the shown range's full scale; default 0.0005. 0 gives exact readings.
void setNoise(int bridge, double fraction);
void setBatteryLow(int bridge, bool low);
// Time from the end of a request to the reply; default 30 ms.
void setReplyDelay(int bridge, int milliseconds);

struct Faults
{
    std::vector<uint8_t> strayBytes; // sent ahead of the next reply
    int dropReplies = 0;             // the next n replies are not sent
    int corruptReplies = 0;          // the next n replies carry a wrong checksum
    int wrongLengthReplies = 0;      // the next n replies carry wrongLength as length byte
    uint8_t wrongLength = 0xC8;      // more than a reply holds
    int splitReplies = 0;            // every reply in this many reports (0 or 1: whole)
    int slowReplies = 0;             // the next n replies come slowReplyMs late
    int slowReplyMs = 0;
    bool silent = false;           // the meter answers nothing
    bool unplugDuringRead = false; // the bridge is unplugged while the next read waits
};
// Replaces the faults of a bridge; counters run down as the faults are spent.
void setFaults(int bridge, const Faults &faults);
Faults faults(int bridge);

// The UART speed the bridge's chip runs at now, and the Zarnik chip's configuration block.
uint32_t chipBaudRate(int bridge);
std::vector<uint8_t> zarnikBlock(int bridge);

// Interrupt reads now blocked on the bridge, so a test can act once a reader really waits.
int waitingReads(int bridge);

} // namespace meterbench
