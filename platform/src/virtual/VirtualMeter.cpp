// SPDX-License-Identifier: MIT
#include "VirtualMeter.h"

#include <algorithm>
#include <cmath>

namespace meterplatform {
namespace {

using meterbench::MaxMin;
using meterbench::Peak;

// Bytes arriving after this pause start a new frame; a real meter drops half a frame too.
constexpr auto kFrameGap = std::chrono::milliseconds(100);
// Pause between the pieces of a split reply.
constexpr int kSplitGapMs = 3;

// Appends the 16-bit sum of all bytes so far, header included, high byte first. For the
// acknowledgement AB CD 04 FF 4A the sum is 709, or 0x02C5, so 02 C5 follows.
void appendChecksum(std::vector<uint8_t> &frame)
{
    unsigned sum = 0;
    for (uint8_t b : frame)
        sum += b;
    frame.push_back(uint8_t((sum >> 8) & 0xFF));
    frame.push_back(uint8_t(sum & 0xFF));
}

bool isRemoteCode(uint8_t code)
{
    // Codes 0x43 to 0x45 lie in the gap and are ignored without an acknowledgement.
    return (code >= 0x41 && code <= 0x42) || (code >= 0x46 && code <= 0x4E);
}

} // namespace

VirtualMeter::VirtualMeter(const meterbench::BridgeSetup &setup, Transmit transmit,
                           Schedule schedule, unsigned seed)
    : m_transmit(std::move(transmit)), m_schedule(std::move(schedule)), m_model(setup.variant),
      m_lastByte(std::chrono::steady_clock::now()), m_start(m_lastByte), m_random(seed)
{
    m_state.variant = setup.variant;
    // A function the variant lacks is replaced by 2. The signal is stored afterwards, under the
    // function really selected.
    setFunction(m_model.has(setup.function) ? setup.function : 2, setup.ac);
    if (setup.hasSignal)
        m_signals[m_state.function] = setup.signal;
}

UartConfig VirtualMeter::uart()
{
    UartConfig config;
    // Data bits, parity and stop bits keep the UartConfig defaults, so the meter's end is fixed at
    // 9600 baud, 8 data bits, no parity and 1 stop bit.
    config.baudRate = 9600;
    return config;
}

void VirtualMeter::setFunction(int function, bool ac)
{
    // An unknown function leaves the whole state as it was.
    if (!m_model.has(function))
        return;
    m_state.function = function;
    m_state.ac = function == 25 && ac;
    // A change of function drops range, hold, relative and tracking modes; the backlight and the
    // battery flag survive.
    m_state.range = 0;
    m_state.manualRange = false;
    m_state.hold = false;
    m_state.rel = false;
    m_state.maxMin = MaxMin::Off;
    m_state.peak = Peak::Off;
    // The function to return to is kept while in 22 or 23 and forgotten on moving elsewhere.
    if (function != 22 && function != 23)
        m_hzOrigin = -1;
}

bool VirtualMeter::takeUnplugDuringRead()
{
    // Reading the fault clears it, so one setting unplugs the chip once.
    const bool due = m_faults.unplugDuringRead;
    m_faults.unplugDuringRead = false;
    return due;
}

void VirtualMeter::receive(const std::vector<uint8_t> &bytes)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastByte > kFrameGap)
        m_input.clear();
    m_lastByte = now;
    m_state.bytesReceived += bytes.size();
    m_input.insert(m_input.end(), bytes.begin(), bytes.end());

    // Hunt for AB CD, check length and sum; anything else slides by one byte.
    for (;;) {
        // Without an AB in the buffer this erases everything.
        auto start = std::find(m_input.begin(), m_input.end(), uint8_t(0xAB));
        m_input.erase(m_input.begin(), start);
        if (m_input.size() < 3)
            return;
        if (m_input[1] != 0xCD) {
            m_input.erase(m_input.begin());
            continue;
        }
        // The length byte counts the payload and the two sum bytes but not itself or the AB CD
        // before it. The poll AB CD 03 5E 01 D9 has length 3 and total 6.
        const size_t length = m_input[2];
        if (length < 3 || length > 64) {
            ++m_state.badFrames;
            m_input.erase(m_input.begin());
            continue;
        }
        const size_t total = length + 3;
        // The rest of the frame may come in a later call, provided the pause stays within
        // kFrameGap.
        if (m_input.size() < total)
            return;
        unsigned sum = 0;
        for (size_t i = 0; i < total - 2; ++i)
            sum += m_input[i];
        const unsigned stated = (unsigned(m_input[total - 2]) << 8) | m_input[total - 1];
        if ((sum & 0xFFFF) != stated) {
            ++m_state.badFrames;
            // Drops one byte instead of the whole frame, so a real frame that begins inside a
            // false one is still found.
            m_input.erase(m_input.begin());
            continue;
        }
        ++m_state.requests;
        // Every command is a single byte; longer payloads mean nothing to this meter.
        const uint8_t code = m_input[3];
        const bool single = length == 3;
        // The code is read before this erase, which leaves the buffer at the start of a possible
        // next frame for another pass.
        m_input.erase(m_input.begin(), m_input.begin() + long(total));
        if (single)
            handleRequest(code);
    }
}

void VirtualMeter::handleRequest(uint8_t code)
{
    if (code == 0x5E) {
        ++m_state.polls;
        // The measurement is built when the reply falls due, so it shows the signal and settings
        // of that moment.
        scheduleReply([this] { return measurementReply(); });
        return;
    }
    if (!isRemoteCode(code))
        return;
    // The key takes effect on arrival, even if a fault later delays or suppresses the
    // acknowledgement.
    applyCode(code);
    scheduleReply([this, code] {
        ++m_state.acknowledgements;
        std::vector<uint8_t> ack{0xAB, 0xCD, 0x04, 0xFF, code};
        appendChecksum(ack);
        return ack;
    });
}

void VirtualMeter::applyCode(uint8_t code)
{
    // Used as a divisor when stepping the range, so a function needs at least one range.
    const int ranges = int(m_model.function(m_state.function).ranges.size());
    switch (code) {
    case 0x41: // MAX/MIN: enter showing MAX, then MAX and MIN in turn
        // MAX/MIN and peak exclude each other, since both use m_highest and m_lowest. The fresh
        // flag makes the next refresh start both extremes anew; later presses only switch which
        // one is shown.
        if (m_state.maxMin == MaxMin::Off) {
            m_state.maxMin = MaxMin::Max;
            m_state.peak = Peak::Off;
            m_state.manualRange = true;
            m_trackingFresh = true;
        } else {
            m_state.maxMin = m_state.maxMin == MaxMin::Max ? MaxMin::Min : MaxMin::Max;
        }
        break;
    case 0x42:
        m_state.maxMin = MaxMin::Off;
        break;
    case 0x46: // manual range: first press holds the range, later ones step it
        if (!m_state.manualRange)
            m_state.manualRange = true;
        else
            m_state.range = (m_state.range + 1) % ranges;
        break;
    case 0x47:
        m_state.manualRange = false;
        m_state.rel = false;
        break;
    case 0x48:
        m_state.rel = !m_state.rel;
        if (m_state.rel) {
            // reading() already subtracts the reference here because rel is on, so the old
            // reference must be zeroed first or the new one would be off by that amount.
            m_relReference = 0;
            m_relReference = reading();
            m_state.manualRange = true;
        }
        break;
    case 0x49: { // Hz/%: FREQ and Duty Cycle, or the frequency of an AC function
        const int f = m_state.function;
        if (f == 4)
            setFunction(5);
        else if (f == 5)
            setFunction(4);
        else if (f == 22)
            setFunction(23);
        else if (f == 23)
            setFunction(m_hzOrigin >= 0 ? m_hzOrigin : 0);
        else if (MeterModel::isAcFunction(f)) {
            // setFunction comes first; the origin is then recorded so that a later press in
            // function 23 can return to it.
            setFunction(22);
            m_hzOrigin = f;
        }
        break;
    }
    case 0x4A:
        // Hold keeps what the display shows at the press.
        if (!m_state.hold)
            refreshDisplay();
        m_state.hold = !m_state.hold;
        break;
    case 0x4B:
        m_state.light = !m_state.light;
        break;
    case 0x4C: {
        bool ac = false;
        const int next = m_model.selectNext(m_state.function, m_state.ac, &ac);
        // setFunction clears the modes, so it is skipped when the selection stays the same.
        if (next != m_state.function || ac != m_state.ac)
            setFunction(next, ac);
        break;
    }
    case 0x4D:
        if (m_state.peak == Peak::Off) {
            m_state.peak = Peak::Max;
            m_state.maxMin = MaxMin::Off;
            m_state.manualRange = true;
            m_trackingFresh = true;
        } else {
            m_state.peak = m_state.peak == Peak::Max ? Peak::Min : Peak::Max;
        }
        break;
    case 0x4E:
        m_state.peak = Peak::Off;
        break;
    default:
        break;
    }
}

void VirtualMeter::scheduleReply(std::function<std::vector<uint8_t>()> build)
{
    if (m_faults.silent)
        return;
    int delay = m_replyDelayMs;
    // The count drops when a reply is scheduled, whereas the faults in send() are counted when it
    // goes out.
    if (m_faults.slowReplies > 0) {
        --m_faults.slowReplies;
        delay += m_faults.slowReplyMs;
    }
    m_schedule(delay, [this, build] { send(build()); });
}

void VirtualMeter::send(std::vector<uint8_t> frame)
{
    // Checked first, so a dropped reply does not use up the other faults.
    if (m_faults.dropReplies > 0) {
        --m_faults.dropReplies;
        return;
    }
    if (m_faults.corruptReplies > 0) {
        --m_faults.corruptReplies;
        // Flipping bits in the last byte, the low half of the sum, makes the checksum wrong while
        // the data stay intact.
        frame.back() ^= 0x5A;
    }
    if (m_faults.wrongLengthReplies > 0 && frame.size() > 2) {
        --m_faults.wrongLengthReplies;
        // Changed after the sum was computed, and the sum is not adjusted.
        frame[2] = m_faults.wrongLength;
    }
    if (!m_faults.strayBytes.empty()) {
        frame.insert(frame.begin(), m_faults.strayBytes.begin(), m_faults.strayBytes.end());
        m_faults.strayBytes.clear();
    }
    const size_t pieces = std::min(frame.size(), size_t(std::max(1, m_faults.splitReplies)));
    if (pieces <= 1) {
        m_transmit(frame);
        return;
    }
    // Rounded up so that no bytes are left over: 19 bytes in 3 pieces gives a share of 7, sent as
    // 7, 7 and 5. The first goes at once, the others after 3 and 6 ms.
    const size_t share = (frame.size() + pieces - 1) / pieces;
    for (size_t begin = 0, n = 0; begin < frame.size(); begin += share, ++n) {
        std::vector<uint8_t> piece(frame.begin() + long(begin),
                                   frame.begin() + long(std::min(frame.size(), begin + share)));
        if (n == 0)
            m_transmit(piece);
        else
            m_schedule(int(n) * kSplitGapMs, [this, piece] { m_transmit(piece); });
    }
}

double VirtualMeter::signalNow() const
{
    const auto found = m_signals.find(m_state.function);
    const meterbench::Signal signal =
        found != m_signals.end() ? found->second : MeterModel::defaultSignal(m_state.function);
    const double t =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    // A period of zero or less is replaced by 10 seconds, which also avoids dividing by zero. With
    // level 5, amplitude 1 and period 10, the signal peaks at 6 after 2.5 seconds.
    const double period = signal.periodSeconds > 0 ? signal.periodSeconds : 10;
    return signal.level + signal.amplitude * std::sin(2 * M_PI * t / period);
}

// The present reading in the base unit, noise and relative reference applied; picks the range
// when auto ranging.
double VirtualMeter::reading()
{
    double value = signalNow();
    const MeterFunction &function = m_model.function(m_state.function);
    // m_noise is a fraction of the range's scale and serves as the standard deviation: 0.01 on a
    // scale of 6 gives 0.06.
    if (m_noise > 0) {
        // As large as the range the signal itself falls in.
        const int scaleRange =
            m_state.manualRange ? m_state.range : m_model.autoRange(m_state.function, value);
        const MeterRange &range = function.ranges[size_t(scaleRange)];
        const double scale = function.temperature
                                 ? range.upper - range.fullScale
                                 : range.fullScale * std::pow(10.0, range.exponent);
        std::normal_distribution<double> noise(0.0, m_noise * std::fabs(scale));
        value += noise(m_random);
    }
    // Ranged on what is measured, noise included: a reading just over full scale moves up a
    // range instead of showing O.L.
    if (!m_state.manualRange)
        m_state.range = m_model.autoRange(m_state.function, value);
    // The reference is subtracted after the range is chosen, so auto ranging follows the measured
    // value and not the difference.
    return value - (m_state.rel ? m_relReference : 0);
}

void VirtualMeter::refreshDisplay()
{
    double value = reading();
    if (m_state.maxMin != MaxMin::Off || m_state.peak != Peak::Off) {
        // On the first refresh after entering a mode both extremes take the present value;
        // otherwise figures from an earlier session would remain.
        if (m_trackingFresh) {
            m_highest = m_lowest = value;
            m_trackingFresh = false;
        }
        m_highest = std::max(m_highest, value);
        m_lowest = std::min(m_lowest, value);
        const bool showMax = m_state.maxMin == MaxMin::Max || m_state.peak == Peak::Max;
        value = showMax ? m_highest : m_lowest;
    }
    // Uses the range that reading() may just have changed, so this has to come after it.
    m_state.display = m_model.display(m_state.function, m_state.range, value);
}

std::vector<uint8_t> VirtualMeter::measurementReply()
{
    // While hold is on, the stored display and range are sent again; a reading is still taken if
    // nothing has been displayed yet.
    if (!m_state.hold || m_state.display.empty())
        refreshDisplay();
    ++m_state.replies;

    std::vector<uint8_t> frame;
    frame.reserve(19);
    // Length 0x10 is the total of 19 less 3, which requires a display of 7 bytes: 5 header, 7
    // display, 2 zero, 3 flag and 2 sum bytes.
    frame.insert(frame.end(),
                 {0xAB, 0xCD, 0x10, uint8_t(m_state.function), uint8_t('0' + m_state.range)});
    frame.insert(frame.end(), m_state.display.begin(), m_state.display.end());
    frame.push_back(0);
    frame.push_back(0);
    // The flags are combined bit by bit: MAX with hold gives 0x08 | 0x02 = 0x0A.
    frame.push_back(uint8_t((m_state.maxMin == MaxMin::Max ? 0x08 : 0) |
                            (m_state.maxMin == MaxMin::Min ? 0x04 : 0) | (m_state.hold ? 0x02 : 0) |
                            (m_state.rel ? 0x01 : 0)));
    frame.push_back(uint8_t((m_state.manualRange ? 0x04 : 0) | (m_state.batteryLow ? 0x02 : 0)));
    frame.push_back(uint8_t((m_state.ac ? 0x08 : 0) | (m_state.peak == Peak::Max ? 0x04 : 0) |
                            (m_state.peak == Peak::Min ? 0x02 : 0)));
    appendChecksum(frame);
    return frame;
}

} // namespace meterplatform
