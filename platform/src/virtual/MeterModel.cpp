// SPDX-License-Identifier: MIT
#include "MeterModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace meterplatform {
namespace {

using meterbench::MeterVariant;

// Holds the functions and ranges of one meter variant in a table that the constructor fills and
// that is indexed by function code. Scale is the short form written there; makeFunction expands it
// to a MeterRange and works out the decimals. Values come in the base unit: autoRange picks a
// range index, and display uses that index to form the text and the overload sign. The static
// helpers cover codes 0 to 25 for both variants, so a code taken from them needs has() before it
// is looked up on a table A meter.
struct Scale
{
    double fullScale;
    int exponent;
};

// Counts by dividing by ten: 600, 60, 6 gives 3. Anything below 10, zero included, counts as one
// digit.
int integerDigits(double fullScale)
{
    int digits = 1;
    for (double v = std::floor(std::fabs(fullScale)); v >= 10; v /= 10)
        ++digits;
    return digits;
}

// Counts of the display: 6000 for table A meters (four digits), 22000 for table B (five).
MeterFunction makeFunction(int code, std::vector<Scale> scales, int digits, int fixedDecimals = -1)
{
    MeterFunction function;
    function.code = code;
    for (const Scale &s : scales) {
        // The digits not needed before the point go after it: with four digits, full scale 60 gets
        // 2 decimals and 6000 gets 0. The lower bound of 0 also keeps a negative count from
        // passing for "not fixed".
        const int decimals =
            fixedDecimals >= 0 ? fixedDecimals : std::max(0, digits - integerDigits(s.fullScale));
        function.ranges.push_back({s.fullScale, 0, s.exponent, decimals});
    }
    return function;
}

// Temperatures use fullScale as the lower limit, unlike other functions. The two ranges meet at
// split: one decimal below it, none above.
MeterFunction makeTemperature(int code, double split, double top)
{
    MeterFunction function;
    function.code = code;
    function.temperature = true;
    function.ranges.push_back({-40, split, 0, 1});
    function.ranges.push_back({split, top, 0, 0});
    return function;
}

} // namespace

MeterModel::MeterModel(MeterVariant variant)
    : m_variant(variant), m_digits(variant == MeterVariant::A ? 4 : 5)
{
    const int d = m_digits;
    const std::vector<Scale> volts = variant == MeterVariant::A
                                         ? std::vector<Scale>{{6, 0}, {60, 0}, {600, 0}, {1000, 0}}
                                         : std::vector<Scale>{{2, 0}, {22, 0}, {220, 0}, {1000, 0}};
    const std::vector<Scale> millivolts = variant == MeterVariant::A
                                              ? std::vector<Scale>{{60, -3}, {600, -3}}
                                              : std::vector<Scale>{{220, -3}};
    const std::vector<Scale> hertz =
        variant == MeterVariant::A
            ? std::vector<Scale>{{99, 0}, {999, 0}, {9, 3}, {99, 3}, {999, 3}, {9, 6}}
            : std::vector<Scale>{{22, 0},  {220, 0}, {2, 3},  {22, 3},
                                 {220, 3}, {2, 6},   {22, 6}, {220, 6}};
    const std::vector<Scale> ohms =
        variant == MeterVariant::A
            ? std::vector<Scale>{{600, 0}, {6, 3}, {60, 3}, {600, 3}, {6, 6}, {60, 6}}
            : std::vector<Scale>{{220, 0}, {2, 3}, {22, 3}, {220, 3}, {2, 6}, {22, 6}, {220, 6}};
    const std::vector<Scale> farads =
        variant == MeterVariant::A ? std::vector<Scale>{{60, -9},  {600, -9}, {6, -6}, {60, -6},
                                                        {600, -6}, {6, -3},   {60, -3}}
                                   : std::vector<Scale>{{22, -9},  {220, -9}, {2, -6},  {22, -6},
                                                        {220, -6}, {2, -3},   {22, -3}, {220, -3}};
    const std::vector<Scale> microamps = variant == MeterVariant::A
                                             ? std::vector<Scale>{{600, -6}, {6000, -6}}
                                             : std::vector<Scale>{{220, -6}, {2200, -6}};
    const std::vector<Scale> milliamps = variant == MeterVariant::A
                                             ? std::vector<Scale>{{60, -3}, {600, -3}}
                                             : std::vector<Scale>{{22, -3}, {220, -3}};
    const std::vector<Scale> amps = variant == MeterVariant::A
                                        ? std::vector<Scale>{{6, 0}, {10, 0}}
                                        : std::vector<Scale>{{2, 0}, {22, 0}};
    // The frequency, duty cycle, hFE, Live, NCV and LoZ functions are the same on both.
    const std::vector<Scale> lineHertz{{99, 0}, {999, 0}, {9, 3}, {99, 3}, {999, 3}, {9, 6}};

    // Codes 24 and 25 exist in the larger table only; has() takes its limit from this size.
    m_functions.resize(variant == MeterVariant::A ? 24 : 26);
    // The index must equal the code passed to makeFunction, since lookups go by index and the
    // entry stores its code separately.
    m_functions[0] = makeFunction(0, volts, d);
    m_functions[1] = makeFunction(1, millivolts, d);
    m_functions[2] = makeFunction(2, volts, d);
    m_functions[3] = makeFunction(3, millivolts, d);
    m_functions[4] = makeFunction(4, hertz, d);
    // The fixed single decimal overrides the derived one, which would be 2 on a five-digit meter.
    m_functions[5] = makeFunction(5, {{999, 0}}, d, 1);
    m_functions[6] = makeFunction(6, ohms, d);
    m_functions[7] = makeFunction(7, {{variant == MeterVariant::A ? 600.0 : 200.0, 0}}, d);
    m_functions[8] = makeFunction(8, {{variant == MeterVariant::A ? 6.0 : 2.0, 0}}, d);
    m_functions[9] = makeFunction(9, farads, d);
    m_functions[10] = makeTemperature(10, 300, 1000);
    m_functions[11] = makeTemperature(11, 572, 1832);
    // The same limits as code 10 converted to Fahrenheit: 300 becomes 572 and 1000 becomes 1832,
    // while -40 is equal on both scales.
    m_functions[12] = makeFunction(12, microamps, d);
    m_functions[13] = makeFunction(13, microamps, d);
    m_functions[14] = makeFunction(14, milliamps, d);
    m_functions[15] = makeFunction(15, milliamps, d);
    m_functions[16] = makeFunction(16, amps, d);
    m_functions[17] = makeFunction(17, amps, d);
    m_functions[18] = makeFunction(18, {{6000, 0}}, d, 0);
    m_functions[19] = makeFunction(19, {{6000, 0}}, d, 0);
    // Both ranges have the same scale, so autoRange gives index 1 only for a magnitude above 6000.
    m_functions[20] = makeFunction(20, {{6000, 0}, {6000, 0}}, d, 0);
    m_functions[21] = makeFunction(21, {{600, 0}, {1000, 0}}, d);
    m_functions[22] = makeFunction(22, lineHertz, d);
    m_functions[23] = makeFunction(23, {{999, 0}}, d, 1);
    if (variant == MeterVariant::B) {
        m_functions[24] = makeFunction(24, volts, d);
        m_functions[25] = makeFunction(25, volts, d);
    }
}

bool MeterModel::has(int function) const
{
    return function >= 0 && function < int(m_functions.size());
}

const MeterFunction &MeterModel::function(int code) const
{
    // A code outside the table throws std::out_of_range; a negative one turns into a huge index
    // and throws too.
    return m_functions.at(size_t(code));
}

int MeterModel::autoRange(int code, double value) const
{
    const MeterFunction &f = function(code);
    const int last = int(f.ranges.size()) - 1;
    // Temperatures compare with their sign, not by magnitude. A value below -40 still gets range
    // 0, and display then reports the negative overload.
    if (f.temperature) {
        for (int r = 0; r <= last; ++r)
            if (value <= f.ranges[size_t(r)].upper)
                return r;
        return last;
    }
    // Ranges are listed in ascending order, so the first fit has the finest resolution. On a table
    // A meter 4700 ohms exceeds 600, but 4.7 fits the 6 kilohm range, index 1. A value too large
    // for all of them gets the last range.
    for (int r = 0; r <= last; ++r) {
        const MeterRange &range = f.ranges[size_t(r)];
        if (std::fabs(value) / std::pow(10.0, range.exponent) <= range.fullScale)
            return r;
    }
    return last;
}

std::string MeterModel::display(int code, int rangeIndex, double value, int *overload) const
{
    const MeterFunction &f = function(code);
    const MeterRange &range = f.ranges.at(size_t(rangeIndex));
    const size_t width = size_t(m_digits) + 1;
    const double shown = value / std::pow(10.0, range.exponent);
    const double step = std::pow(10.0, -range.decimals);
    // Rounded to the last visible digit before the limits are checked, so the verdict matches the
    // text: 6.0004 on a 6.000 range shows as 6.000 and is no overload.
    const double rounded = std::round(shown / step) * step;

    int over = 0;
    if (f.temperature) {
        if (rounded < range.fullScale)
            over = -1;
        else if (rounded > range.upper)
            over = 1;
    } else if (std::fabs(rounded) > range.fullScale) {
        over = rounded < 0 ? -1 : 1;
    }
    if (overload)
        *overload = over;
    if (over > 0)
        return "  O.L  ";
    if (over < 0)
        return " -O.L  ";

    // On a table A meter 4700 ohms on range 1 becomes " 4.700 ": a sign place, five characters of
    // number, one space of filling.
    char number[32];
    std::snprintf(number, sizeof number, "%.*f", range.decimals, std::fabs(rounded));
    // The sign comes from the rounded value, so a tiny negative reading that rounds to zero shows
    // no minus.
    std::string text(1, rounded < 0 && std::fabs(rounded) >= step / 2 ? '-' : ' ');
    const std::string digits = number;
    // The width counts the decimal point, so shorter numbers are padded on the left and stay
    // right-aligned.
    if (digits.size() < width)
        text += std::string(width - digits.size(), ' ');
    text += digits;
    text.resize(7, ' ');
    return text;
}

// On variant B the cycle is 2, 25 showing DC, 25 showing AC, then 2 again; ac tells the two visits
// to 25 apart. nextAc must not be null.
int MeterModel::selectNext(int code, bool ac, bool *nextAc) const
{
    *nextAc = false;
    if (m_variant == MeterVariant::B) {
        // DCV, AC+DC showing DC, AC+DC showing AC; ACV and its low-pass filter.
        if (code == 2)
            return 25;
        if (code == 25) {
            if (!ac) {
                *nextAc = true;
                return 25;
            }
            return 2;
        }
        if (code == 0)
            return 24;
        if (code == 24)
            return 0;
    }
    // Each group is a ring in key order: 6, 7, 8, 9, then 6 again. A code in no group is returned
    // unchanged.
    static const std::vector<std::vector<int>> groups{{3, 1},   {6, 7, 8, 9}, {10, 11}, {12, 13},
                                                      {14, 15}, {16, 17},     {20, 19}};
    for (const std::vector<int> &group : groups) {
        auto at = std::find(group.begin(), group.end(), code);
        if (at != group.end())
            return ++at == group.end() ? group.front() : *at;
    }
    return code;
}

// Code 25 is absent because its display can be DC or AC, which the code alone does not tell.
bool MeterModel::isAcFunction(int code)
{
    return code == 0 || code == 1 || code == 13 || code == 15 || code == 17 || code == 21 ||
           code == 24;
}

meterbench::Signal MeterModel::defaultSignal(int code)
{
    // Levels sit well inside a range on both meter variants, so auto ranging stays put.
    static const double levels[26] = {120,    0.125, 3.3,  0.0456, 50,     50,    4700,  12,  0.6,
                                      100e-9, 23.5,  74.3, 150e-6, 150e-6, 0.015, 0.015, 1.5, 1.5,
                                      150,    5,     3,    230,    50,     50,    120,   5};
    meterbench::Signal signal;
    // Code 2 gives level 3.3 with amplitude 0.33 over 20 seconds. Other codes outside the table
    // keep the values Signal starts with.
    if (code >= 0 && code < 26) {
        signal.level = levels[code];
        signal.amplitude = levels[code] / 10;
        signal.periodSeconds = 20;
    }
    return signal;
}

int MeterModel::functionByName(const std::string &name, bool *ac)
{
    static const char *const names[26] = {
        "ACV", "ACMV",  "DCV",   "DCMV", "FREQ",  "DUTY",  "RES",  "SHORT", "DIODE",
        "CAP", "TEMPC", "TEMPF", "DCUA", "ACUA",  "DCMA",  "ACMA", "DCA",   "ACA",
        "HFE", "LIVE",  "NCV",   "LOZV", "VFREQ", "VDUTY", "LPF",  "ACDC"};
    *ac = false;
    // Shares code 25 with "ACDC"; only *ac differs.
    if (strcasecmp(name.c_str(), "ACDC-AC") == 0) {
        *ac = true;
        return 25;
    }
    for (int code = 0; code < 26; ++code)
        if (strcasecmp(name.c_str(), names[code]) == 0)
            return code;
    // Plain codes work as well: "07" gives 7, "26" gives -1. The limit of two digits keeps stoi
    // from overflowing.
    if (!name.empty() && name.size() <= 2 &&
        std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int code = std::stoi(name);
        if (code < 26)
            return code;
    }
    return -1;
}

} // namespace meterplatform
