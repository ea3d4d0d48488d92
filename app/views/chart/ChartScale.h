// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>
#include <QString>

// The chart's scales, ticks and unit prefix for one background repaint. Pure arithmetic, kept
// apart from the widget so the axis rules can be checked without painting.
struct ChartScale
{
    double prefixFactor = 1.0;
    QString prefixText;
    double yMin = 0.0;
    double yMax = 0.0;
    double span = 0.0;
    double xPixelsPerPoint = 0.0;
    double yPixelsPerUnit = 0.0;
    double xPixelsPerTick = 0.0;
    double yPixelsPerTick = 0.0;
    int xTickCount = 0;
    int positiveTickCount = 0;
    int negativeTickCount = 0;
    int pointsPerXTick = 0;
    double yTickStep = 0.0;
    // y of value 0 in widget coordinates.
    int baseline = 0;

    // Scales from the extremes of the visible points (already merged over the lines) and the
    // number of visible points; zero is always inside the y range.
    void compute(const QRect &plotRect, double minValue, double maxValue, int visibleCount,
                 bool prefixScaling);
    // Tick spacing and counts; all counts stay 0 without data or without a plot area. The x
    // ticks are at least minXTickPixels apart, so their labels do not run into each other.
    void computeTicks(const QRect &plotRect, bool hasData, double minXTickPixels = 80.0);

    // Prefix for the magnitude of x from the process-wide prefix table, scanning the entries
    // first..last (negative first means 0, negative or too large last means the final entry)
    // and moving the match by offset. x = 0 gives the blank prefix and leaves factor alone.
    static void choosePrefix(double x, int offset, int first, int last, double &factor,
                             QString &text);
};
