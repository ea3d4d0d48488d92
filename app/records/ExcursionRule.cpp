// SPDX-License-Identifier: MIT
#include "ExcursionRule.h"

// Judges a series of values against limits, remembering in m_side which excursion is open. Each
// next() first tests whether that excursion ends, then whether a new one begins.
double FunctionLimits::effectiveHysteresis() const
{
    if (!std::isnan(hysteresis))
        return std::abs(hysteresis);
    if (hasLow() && hasHigh())
        return 0.01 * std::abs(high - low);
    return 0.01 * std::abs(hasHigh() ? high : low);
}

ExcursionRule::Change ExcursionRule::next(double value)
{
    Change change;
    if (std::isnan(value))
        return change;
    const double h = m_limits.effectiveHysteresis();
    // With limits 0 and 10 the hysteresis is 0.1: an excursion above goes on at 9.95 and ends at
    // 9.8.
    if (m_side == Side::Above && !(m_limits.hasHigh() && value > m_limits.high - h))
        change.left = Side::Above;
    else if (m_side == Side::Below && !(m_limits.hasLow() && value < m_limits.low + h))
        change.left = Side::Below;
    if (change.left != Side::Within)
        m_side = Side::Within;
    // Not an else: a jump from above to below sets both left and entered.
    if (m_side == Side::Within) {
        if (m_limits.hasHigh() && value > m_limits.high)
            change.entered = Side::Above;
        else if (m_limits.hasLow() && value < m_limits.low)
            change.entered = Side::Below;
        if (change.entered != Side::Within)
            m_side = change.entered;
    }
    return change;
}
