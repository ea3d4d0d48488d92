// SPDX-License-Identifier: MIT
#pragma once

// What the virtual meter knows of its own functions and ranges: the meter's side of the
// protocol, kept apart from the program's mode tables on purpose.

#include "meterplatform/bench.h"

#include <string>
#include <vector>

namespace meterplatform {

struct MeterRange
{
    double fullScale; // in the range's prefixed unit; lower limit for temperatures
    double upper;     // upper limit for temperatures, 0 otherwise
    int exponent;     // power of ten of the prefix: -9 n, -6 u, -3 m, 0, 3 K, 6 M
    int decimals;
};

struct MeterFunction
{
    int code = -1;
    std::vector<MeterRange> ranges;
    bool temperature = false;
};

class MeterModel
{
public:
    explicit MeterModel(meterbench::MeterVariant variant);

    meterbench::MeterVariant variant() const { return m_variant; }
    bool has(int function) const;
    const MeterFunction &function(int code) const;

    // The range auto ranging picks for a value in the base unit.
    int autoRange(int function, double value) const;
    // The seven display characters of a value in the base unit on a range; *overload gets
    // -1, 0 or +1.
    std::string display(int function, int range, double value, int *overload = nullptr) const;

    // Function cycles of the select key, and the function the Hz key leads to (-1: none).
    int selectNext(int function, bool ac, bool *nextAc) const;
    static bool isAcFunction(int function);

    // Default reading of a function in its base unit.
    static meterbench::Signal defaultSignal(int function);

    // Function codes by bench name (case-insensitive); -1 when unknown. *ac for "ACDC-AC".
    static int functionByName(const std::string &name, bool *ac);

private:
    meterbench::MeterVariant m_variant;
    int m_digits;
    std::vector<MeterFunction> m_functions; // indexed by code
};

} // namespace meterplatform
