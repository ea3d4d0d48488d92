// SPDX-License-Identifier: MIT
#pragma once

#include "ChartAxes.h"
#include "ChartLine.h"
#include "ChartPoint.h"
#include "ChartScale.h"

#include <QColor>
#include <QFrame>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStyleOptionFrame>
#include <QTimer>

#include <utility>
#include <vector>

class QMouseEvent;
class QPaintEvent;
class QResizeEvent;
class QToolButton;

// Self-drawn trend chart: values against their sequence, time stamps on the x axis, a y axis
// that always includes zero, an optional automatic unit prefix, a hover indicator and zoom by
// dragging a rectangle. Painting goes through four cached layers (background, lines,
// selection, final) so that mouse feedback repaints only the top ones. The background keeps
// the axes it was drawn from and is drawn again only when they change; the layers are images
// that the chart writes the pixels of its one-pixel lines into itself.
class DMMChart : public QFrame
{
    Q_OBJECT

public:
    explicit DMMChart(QWidget *parent = nullptr);
    ~DMMChart() override;

    void setLeftMargin(int margin);
    // Takes effect at the next resize.
    void setBottomMargin(int margin);
    void setXTitle(const QString &title);
    void setYTitle(const QString &title);
    // A line over the plot area saying what the chart shows, in the picture as well.
    void setCaption(const QString &caption);
    // Time labels with their milliseconds ("hh:mm:ss.zzz").
    void setMilliseconds(bool on);
    void setDecimals(int decimals);
    void setPrefixScaling(bool on);

    // Appends the point to the line with that index; the chart takes ownership of the object
    // and keeps only its time and value. Out-of-range line indices drop the point. A value
    // that is not finite (NaN for an overload) breaks the line there.
    void addPoint(ChartPoint *point, int lineIndex = 0);
    void addPoint(const QDateTime &time, double value, int lineIndex = 0);
    // The same with the time in ms since the epoch (ChartPoint::noTime for none).
    void addPoint(qint64 msecs, double value, int lineIndex = 0);
    void clear();
    // Saves the composed picture (with a visible indicator or selection) in the format of the
    // file name's suffix ("svg" for a drawing), `scale` times the chart's size, as a private
    // file (0600) that replaces the old one only when it is written whole; the reason of a
    // failure in `reason`.
    bool saveImage(const QString &fileName, int scale = 1, QString *reason = nullptr);
    bool hasData() const;

    int lineCount() const { return int(m_lines.size()); }
    ChartLine *line(int index) const;

    // Hover indicator lifetime after it last moved, 6000 ms unless changed.
    void setIndicatorTimeout(int milliseconds);
    int indicatorTimeout() const { return m_indicatorTimeout; }

    // State of the last background repaint and of the mouse interaction.
    const ChartScale &scale() const { return m_scale; }
    QRect plotRect() const { return m_plotRect; }
    int leftMargin() const { return m_leftMargin; }
    int bottomMargin() const { return m_bottomMargin; }
    QString xTitle() const { return m_xTitle; }
    QString yTitle() const { return m_yTitle; }
    QString caption() const { return m_caption; }
    bool milliseconds() const { return m_milliseconds; }
    int decimals() const { return m_decimals; }
    bool prefixScaling() const { return m_prefixScaling; }
    int firstIndex() const { return m_firstIndex; }
    int lastIndex() const { return m_lastIndex; }
    bool isZoomed() const { return m_zoomed; }
    bool isSelecting() const { return m_selecting; }
    bool isIndicatorVisible() const { return m_indicatorVisible; }
    int indicatorIndex() const { return m_indicatorIndex; }
    bool isIndicatorTimerActive() const { return m_indicatorTimer.isActive(); }
    // Nearest visible point of line 0 to an x relative to the plot area; -1 without points.
    int nearestPoint(int x) const;

    // Brings the layers up to date and returns the composed picture.
    QPixmap picture();

    // The button over the plot that ends a zoom, shown while zoomed.
    QToolButton *zoomResetButton() const { return m_zoomReset; }
    // Shows every point again, as a click on the plot does.
    void resetZoom();

    // Statistics of the visible range (as of the last background repaint) of a line.
    ChartLine::RangeSums visibleSums(int lineIndex = 0) const;

    // Limit lines across the plot at these values (in the values' unit; NaN for none), and
    // translucent bands over the points outside them: a band begins at a point and lasts to
    // the point that ends it, or to the last point while it goes on. Clearing removes the
    // bands and keeps the lines.
    void setLimitLines(double low, double high);
    double lowLimitLine() const { return m_lowLine; }
    double highLimitLine() const { return m_highLine; }
    void beginBand(int index);
    void endBand(int index);
    // First and last point of each band, -1 as last while it goes on.
    const std::vector<std::pair<int, int>> &bands() const { return m_bands; }

signals:
    // The visible range moved or grew: a zoom, its end, or new points while not zoomed.
    void visibleRangeChanged(int firstIndex, int lastIndex);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void slotTmrIndicatorTimeout();

private:
    void updateLayers();
    void computeScale();
    ChartAxes layOutAxes(TextWidths &widths);
    QString timeLabel(int index);
    void drawBackground(QPainter &painter);
    // With a layer, the painter draws on it and the lines are written into its pixels.
    void drawLines(QPainter &painter, QImage *layer = nullptr);
    void drawLimits(QPainter &painter, QImage *layer);
    void drawSelection(QPainter &painter);
    void drawIndicator(QPainter &painter, QImage *layer = nullptr);
    // The frame as QFrame draws it, from a picture kept while the frame looks the same.
    void paintFrame(QPainter &painter);
    QPoint clampToPlot(const QPoint &pos) const;

    // Every layer at once onto any painter: the scaled and the SVG pictures.
    void paintComposed(QPainter &painter);
    // "O.L" over a plot whose visible points are all overloads.
    void drawOverloadOnly(QPainter &painter);
    void setZoomed(bool zoomed);
    void placeZoomReset();
    QToolButton *m_zoomReset = nullptr;

    int m_leftMargin = 60;
    int m_rightMargin = 20;
    int m_topMargin = 40;
    int m_bottomMargin = 40;
    QRect m_plotRect;
    std::vector<ChartLine *> m_lines;
    ChartScale m_scale;
    QImage m_lineLayer; // on the background from m_axesLayers
    QImage m_selectionLayer;
    QImage m_finalLayer;
    TextWidths m_widths;
    // Labels of the time axis by point index, made once.
    QHash<int, QString> m_timeLabels;
    QImage m_frame;
    QStyleOptionFrame m_frameOption;
    const QStyle *m_frameStyle = nullptr;
    int m_frameDepth = 0; // in pixels of m_frame
    QTimer m_indicatorTimer;
    int m_indicatorTimeout = 6000;
    bool m_backgroundDirty = true;
    bool m_linesDirty = true;
    bool m_indicatorDirty = false;
    bool m_selectionDirty = false;
    QColor m_backgroundColor{Qt::white};
    AxesLayers m_axesLayers{m_backgroundColor};
    bool m_indicatorVisible = false;
    int m_indicatorIndex = -1;
    bool m_selecting = false;
    bool m_zoomed = false;
    int m_firstIndex = 0;
    int m_lastIndex = 0;
    QPoint m_selectionStart;
    QPoint m_selectionEnd;
    QMutex m_mutex;
    QColor m_indicatorColor{0, 100, 250};
    QString m_xTitle;
    QString m_yTitle;
    QString m_caption;
    bool m_milliseconds = false;
    int m_decimals = 0;
    bool m_prefixScaling = false;
    // The visible range last told by visibleRangeChanged.
    int m_toldFirst = 0;
    int m_toldLast = -1;

    double m_lowLine = qQNaN();
    double m_highLine = qQNaN();
    std::vector<std::pair<int, int>> m_bands;
};
