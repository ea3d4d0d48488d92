// SPDX-License-Identifier: MIT
#pragma once

#include "ChartPoint.h"
#include "MinMaxTree.h"

#include <QColor>
#include <QObject>
#include <QPolygon>
#include <QString>
#include <QVector>

#include <functional>
#include <vector>

class DMMChart;

// One series of the chart: its points in arrival order (a point whose value is not finite is a
// gap: the line breaks there and it counts for no extreme), their extremes over the visible range
// and the pixel arithmetic the indicator and the zoom use. The points are held by value and
// the pixel positions are computed from their index, so a long recording costs no allocation
// per point and no per-point work per repaint.
class ChartLine : public QObject
{
    Q_OBJECT

public:
    // Builds the hover text of the point at `index`; the default gives
    // "yyyy-MM-dd hh:mm:ss: value".
    using LabelFormatter = std::function<QString(int index, const ChartPoint &point)>;

    explicit ChartLine(DMMChart *ownerChart);

    DMMChart *ownerChart() const { return m_ownerChart; }
    QColor color() const { return m_color; }
    void setColor(const QColor &color) { m_color = color; }

    void append(const ChartPoint &point);
    void clear();
    int count() const { return int(m_points.size()); }
    const ChartPoint &point(int index) const { return m_points[std::size_t(index)]; }

    void setLabelFormatter(LabelFormatter formatter) { m_labelFormatter = std::move(formatter); }
    QString label(int index) const;

    // Extremes of the points first..last that exist (both 0 when none does); stored in
    // minValue/maxValue together with the visible count.
    void updateVisibleRange(int first, int last);
    double minValue() const { return m_minValue; }
    double maxValue() const { return m_maxValue; }
    // Number of visible points, i.e. of pixel positions.
    int pixelCount() const { return m_pixelCount; }
    // Whether a visible point has a value: false when all of them are gaps.
    bool hasVisibleValue() const { return m_visibleValue; }

    // What the values of the points first..last add up to, for figures over a range that cost
    // the same for ten points as for ten million: sums come from block totals, the extremes'
    // places from the extremes tree.
    struct RangeSums
    {
        int points = 0;     // in the range, gaps included
        int gaps = 0;       // points without a value
        double shift = 0.0; // subtracted from each value before it is summed
        double sum = 0.0;   // of (value - shift) over the points with a value
        double sumSquares = 0.0;
        int minIndex = -1; // first point with the least value; -1 without values
        int maxIndex = -1; // first point with the greatest value
    };
    RangeSums rangeSums(int first, int last) const;

    void setScales(double xPixelsPerPoint, double yPixelsPerUnit);
    double xPixelsPerPoint() const { return m_xPixelsPerPoint; }
    double yPixelsPerUnit() const { return m_yPixelsPerUnit; }

    // x of visible point k relative to the plot area.
    int pixelX(int k) const { return int(k * m_xPixelsPerPoint + 0.5); }
    // First visible k whose pixel x is at least x, or -1 when none is.
    int firstAtOrAfter(int x) const;
    // Visible point nearest to the relative x (the earlier one on a tie); -1 without points.
    int nearestIndex(int x, int plotWidth) const;

    // The polyline through the points first..last at x = trunc(k * xPixelsPerPoint + left) and
    // y = trunc(baseline - yPixelsPerUnit * value * factor), reduced per pixel column to the
    // first, lowest, highest and last point. Its segments cover the same pixels as the
    // segments between all the points.
    // The points must hold no gap.
    QPolygon polyline(int first, int last, int left, int baseline, double xPixelsPerPoint,
                      double yPixelsPerUnit, double factor) const;
    // The same with the line broken at every gap: one polyline per run of points between
    // gaps, each point at the place polyline() gives it.
    QVector<QPolygon> polylines(int first, int last, int left, int baseline, double xPixelsPerPoint,
                                double yPixelsPerUnit, double factor) const;

private:
    // Appends the reduced points first + kBegin .. first + kEnd - 1, x counted from `first`.
    void appendRun(QPolygon &result, int first, int kBegin, int kEnd, int left, int baseline,
                   double xPixelsPerPoint, double yPixelsPerUnit, double factor) const;

    // Extremes of the points from..to of a pixel column, from the tree or, when the column
    // moved by a few points since the last paint, from the last paint's extremes of it.
    MinMaxTree::Extremes columnExtremes(int x, int from, int to) const;

    // What the last paint found in each pixel column. Each new point moves the column
    // bounds by at most one point, so most columns are found again without the tree, whose
    // blocks a long recording keeps far apart in memory.
    struct ColumnExtremes
    {
        int from = -1;
        int to = -1;
        MinMaxTree::Extremes extremes;
    };
    mutable std::vector<ColumnExtremes> m_columns;

    // Sums of (value - m_shift) and its square over the points before each block of
    // SumBlock points; the first value is the shift, which keeps the squares' sums exact
    // enough for a standard deviation that is small beside the values.
    static constexpr int SumBlock = 16;
    struct Sums
    {
        double sum = 0.0;
        double squares = 0.0;
    };
    // Sums of the points [0, end).
    Sums sumsBefore(int end) const;
    std::vector<Sums> m_blockSums;
    Sums m_allSums;
    double m_shift = 0.0;
    bool m_shiftSet = false;

    std::vector<ChartPoint> m_points;
    // Indices of the points without a value (not finite: an overload), in order.
    std::vector<int> m_gaps;
    MinMaxTree m_extremes;
    QColor m_color{250, 150, 0};
    double m_minValue = 0.0;
    double m_maxValue = 0.0;
    int m_pixelCount = 0;
    bool m_visibleValue = false;
    double m_xPixelsPerPoint = 0.0;
    double m_yPixelsPerUnit = 0.0;
    DMMChart *m_ownerChart;
    LabelFormatter m_labelFormatter;
};
