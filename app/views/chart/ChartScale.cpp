// SPDX-License-Identifier: MIT
#include "ChartScale.h"

#include "UnitPrefix.h"

#include <cmath>
#include <limits>

namespace {

// First of the steps whose pixel size reaches minPixels, else the first such multiple of 50.
// The multiple is computed rather than searched: with a huge span the search would take
// billions of rounds.
double firstStepReaching(const double *steps, int stepCount, double pixelsPerStep, double minPixels)
{
    // The steps must be in ascending order for the first match to be the smallest.
    for (int i = 0; i < stepCount; ++i) {
        if (steps[i] * pixelsPerStep >= minPixels)
            return steps[i];
    }
    double multiple = std::ceil(minPixels / (50.0 * pixelsPerStep));
    // The negated test also turns a NaN into 1.
    if (!(multiple >= 1.0))
        multiple = 1.0;
    // Rounding in the division can leave the multiple slightly off, so both loops test it with the
    // product itself. At 0.5 pixels per point and 80 wanted, 80 / 25 = 3.2 becomes 4: 200 points,
    // 100 pixels.
    while (multiple > 1.0 && (multiple - 1.0) * 50.0 * pixelsPerStep >= minPixels)
        multiple -= 1.0;
    while (multiple * 50.0 * pixelsPerStep < minPixels)
        multiple += 1.0;
    return multiple * 50.0;
}

int truncToInt(double value)
{
    // Converting a double outside the int range is undefined, hence the limits. NaN fails this
    // comparison and gives the lowest int.
    if (!(value > std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (!(value < std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(value);
}

} // namespace

void ChartScale::choosePrefix(double x, int offset, int first, int last, double &factor,
                              QString &text)
{
    if (x == 0.0) {
        text = QStringLiteral(" ");
        return;
    }
    const QVector<UnitPrefix> &table = unitPrefixes();
    const int size = table.size();
    const double magnitude = std::fabs(x);
    const int begin = first < 0 ? 0 : first;
    const int end = (last < 0 || last >= size) ? size - 1 : last;
    int i = begin;
    // Stops at the first entry not above the magnitude, so the result depends on the order of the
    // table. Without a match i ends past the range, and the clamps below bring it back into the
    // table.
    while (i <= end && table[i].multiplier > magnitude)
        ++i;
    int chosen = i + offset;
    if (chosen > size - 1)
        chosen = size - 1;
    if (chosen < 1)
        chosen = 0;
    // The factor is the reciprocal: a multiplier of 1000 shows 2500 as 2.5.
    factor = 1.0 / table[chosen].multiplier;
    text = table[chosen].symbol;
}

void ChartScale::compute(const QRect &plotRect, double minValue, double maxValue, int visibleCount,
                         bool prefixScaling)
{
    yMin = minValue;
    yMax = maxValue;
    // Values on one side of zero are measured from zero: 2..10 spans 10, as does -10..-2, while
    // -2..10 spans 12.
    if (yMax >= 0 && yMin >= 0)
        span = yMax;
    else if (yMax < 0 && yMin < 0)
        span = std::fabs(yMin);
    else
        span = yMax - yMin;
    // An all-zero range would divide by 0 below, so it gets an axis from -1 to 1.
    if (span == 0.0) {
        yMin = -1.0;
        yMax = 1.0;
        span = 2.0;
    }
    span = std::fabs(span);

    if (prefixScaling) {
        choosePrefix(span, 0, -1, -1, prefixFactor, prefixText);
        // From here on the limits and the span are in prefixed units, and so is yPixelsPerUnit.
        // Whoever draws raw values must multiply them by prefixFactor.
        yMax *= prefixFactor;
        yMin *= prefixFactor;
        span *= prefixFactor;
    } else {
        choosePrefix(1.0, 0, -1, -1, prefixFactor, prefixText);
    }

    yPixelsPerUnit = plotRect.height() / span;
    xPixelsPerPoint = visibleCount > 0 ? double(plotRect.width()) / visibleCount : 0.0;

    if (yMin >= 0 && yMax >= 0)
        baseline = plotRect.bottom();
    else if (yMin <= 0 && yMax >= 0)
        baseline = plotRect.top() + truncToInt(yPixelsPerUnit * yMax);
    else
        baseline = plotRect.top();
}

void ChartScale::computeTicks(const QRect &plotRect, bool hasData, double minXTickPixels)
{
    // Reset first, so that the early return leaves no ticks of an earlier repaint.
    xPixelsPerTick = 0.0;
    yPixelsPerTick = 0.0;
    xTickCount = 0;
    positiveTickCount = 0;
    negativeTickCount = 0;
    pointsPerXTick = 0;
    yTickStep = 0.0;
    if (!hasData || plotRect.width() <= 0 || plotRect.height() <= 0 || xPixelsPerPoint <= 0.0)
        return;

    static const double xSteps[] = {1, 2, 3, 5, 10, 20, 30, 40};
    pointsPerXTick = truncToInt(firstStepReaching(xSteps, 8, xPixelsPerPoint, minXTickPixels));
    xPixelsPerTick = pointsPerXTick * xPixelsPerPoint;
    xTickCount = truncToInt(plotRect.width() / xPixelsPerTick);

    static const double ySteps[] = {1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5,
                                    1e-4,  0.001, 0.01,  0.1,  0.2,  0.3,  0.5,  0.8,
                                    1,     2,     3,     5,    10,   20,   30,   40};
    // The count passed must match the table above it, here and for xSteps.
    yTickStep = firstStepReaching(ySteps, 24, yPixelsPerUnit, 30.0);
    yPixelsPerTick = yPixelsPerUnit * yTickStep;

    if (yMin >= 0 && yMax >= 0) {
        positiveTickCount = truncToInt(yMax * yPixelsPerUnit / yPixelsPerTick);
    } else if (yMin <= 0 && yMax >= 0) {
        positiveTickCount = truncToInt(yMax * yPixelsPerUnit / yPixelsPerTick);
        negativeTickCount = truncToInt(std::fabs(yMin) * yPixelsPerUnit / yPixelsPerTick);
    } else {
        negativeTickCount = truncToInt(std::fabs(yMin) * yPixelsPerUnit / yPixelsPerTick);
    }
}
