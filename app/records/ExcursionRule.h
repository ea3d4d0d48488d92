// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QtGlobal>

#include <cmath>

// The limits of one function, in its base unit; NaN for a limit that is not set.
struct FunctionLimits
{
    double low = qQNaN();
    double high = qQNaN();
    // How far a value must come back inside a limit to end an excursion; NaN for the
    // default, 1 % of the span between the limits (of the one limit's magnitude when only
    // one is set).
    double hysteresis = qQNaN();

    bool hasLow() const { return !std::isnan(low); }
    bool hasHigh() const { return !std::isnan(high); }
    bool isSet() const { return hasLow() || hasHigh(); }
    double effectiveHysteresis() const;
};

// When a series of readings leaves its limits and comes back. A value above the high limit
// (below the low one) starts an excursion; it ends only once a value is back inside by the
// hysteresis, so a noisy value at a limit makes one excursion, not one per crossing.
class ExcursionRule
{
public:
    enum class Side
    {
        Within,
        Above,
        Below
    };
    struct Change
    {
        Side left = Side::Within;    // the excursion that ended, Within for none
        Side entered = Side::Within; // the excursion that began, Within for none
        bool any() const { return left != Side::Within || entered != Side::Within; }
    };

    // Keeps the side a value is on; limits that no longer hold it end the excursion at the
    // next value.
    void setLimits(const FunctionLimits &limits) { m_limits = limits; }
    const FunctionLimits &limits() const { return m_limits; }
    // Within, as for a new run.
    void reset() { m_side = Side::Within; }
    Side side() const { return m_side; }
    // The limit of the side an excursion is on.
    double limitOf(Side side) const { return side == Side::Above ? m_limits.high : m_limits.low; }

    // The next reading in the base unit; a value that is no number (an overload) changes
    // nothing.
    Change next(double value);

private:
    FunctionLimits m_limits;
    Side m_side = Side::Within;
};
