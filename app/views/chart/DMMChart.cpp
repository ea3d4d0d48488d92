// SPDX-License-Identifier: MIT
#include "DMMChart.h"

#include "ChartPixels.h"
#include "PrivateModule.h"
#include "ReplaceFile.h"
#include "SvgDrawing.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageWriter>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QPolygon>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

DMMChart::DMMChart(QWidget *parent) : QFrame(parent)
{
    setMouseTracking(true);
    // The final layer covers the whole chart: nothing needs clearing under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_lines.push_back(new ChartLine(this));
    // Single shot, so each move to another point restarts the full time and the indicator goes
    // once, after the last one.
    m_indicatorTimer.setSingleShot(true);
    connect(&m_indicatorTimer, &QTimer::timeout, this, &DMMChart::slotTmrIndicatorTimeout);

    // A child widget, so it is never part of the saved picture.
    m_zoomReset = new QToolButton(this);
    m_zoomReset->setObjectName(QStringLiteral("zoomReset"));
    m_zoomReset->setText(tr("Zoomed: show all"));
    m_zoomReset->setToolTip(
        tr("The chart shows part of the readings. Shows all of them again, as a click or a "
           "double-click on the chart does."));
    m_zoomReset->hide();
    connect(m_zoomReset, &QToolButton::clicked, this, &DMMChart::resetZoom);
}

// The lines are held as plain pointers and belong to the chart, so they are deleted here; the
// button goes with its parent widget.
DMMChart::~DMMChart()
{
    for (ChartLine *line : m_lines)
        delete line;
}

void DMMChart::setLeftMargin(int margin)
{
    m_leftMargin = margin;
    // Without this the new margin would wait for the next resize.
    m_plotRect = QRect(m_leftMargin, m_topMargin, width() - m_rightMargin - m_leftMargin,
                       height() - m_bottomMargin - m_topMargin);
    m_backgroundDirty = true;
    update();
}

void DMMChart::setBottomMargin(int margin)
{
    m_bottomMargin = margin;
}

void DMMChart::setXTitle(const QString &title)
{
    // An unchanged title returns before the flag is set, so setting the same text repeatedly costs
    // no new layout of the axes.
    if (title == m_xTitle)
        return;
    m_xTitle = title;
    m_backgroundDirty = true;
    update();
}

void DMMChart::setYTitle(const QString &title)
{
    if (title == m_yTitle)
        return;
    m_yTitle = title;
    m_backgroundDirty = true;
    update();
}

void DMMChart::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    m_backgroundDirty = true;
    update();
}

void DMMChart::setMilliseconds(bool on)
{
    if (on == m_milliseconds)
        return;
    m_milliseconds = on;
    // The labels are cached by point index alone, so those in the old format would otherwise be
    // found again.
    m_timeLabels.clear();
    m_backgroundDirty = true;
    update();
}

void DMMChart::setDecimals(int decimals)
{
    m_decimals = decimals;
}

void DMMChart::setPrefixScaling(bool on)
{
    m_prefixScaling = on;
    m_backgroundDirty = true;
    update();
}

// Takes ownership: the point is copied into the line and deleted here, also when lineIndex names
// no line. A null pointer is ignored.
void DMMChart::addPoint(ChartPoint *point, int lineIndex)
{
    const std::unique_ptr<ChartPoint> owned(point);
    if (owned)
        addPoint(owned->msecs, owned->value, lineIndex);
}

void DMMChart::addPoint(const QDateTime &time, double value, int lineIndex)
{
    // Goes through ChartPoint so that an invalid time becomes noTime.
    addPoint(ChartPoint(time, value).msecs, value, lineIndex);
}

void DMMChart::addPoint(qint64 msecs, double value, int lineIndex)
{
    ChartLine *target = line(lineIndex);
    if (!target)
        return;
    target->append(ChartPoint(msecs, value));
    // During a drag or while zoomed the reading is stored but the picture stays still, so the
    // points do not move under the mouse. The next rebuild of the background takes it in.
    if (!m_selecting && !m_zoomed) {
        m_backgroundDirty = true;
        update();
    }
}

void DMMChart::clear()
{
    {
        // Locked because updateLayers reads the lines under the same mutex.
        QMutexLocker lock(&m_mutex);
        for (ChartLine *l : m_lines)
            l->clear();
    }
    // Bands and time labels are keyed by point index, and those indexes will soon mean other
    // readings.
    m_bands.clear();
    m_timeLabels.clear();
    setZoomed(false);
    m_backgroundDirty = true;
    update();
}

bool DMMChart::saveImage(const QString &fileName, int scale, QString *reason)
{
    // Stores the reason only if the caller asked for one, and returns false so that each failure
    // is a single return statement.
    const auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    // The lower-case suffix alone picks the format, so "Chart.PNG" is written as png. SVG is
    // tested first because it is drawn through a module of its own and not by QImageWriter.
    const QByteArray format = QFileInfo(fileName).suffix().toLower().toLatin1();
    QByteArray svgBytes;
    QImage image;
    if (format == "svg") {
        QBuffer buffer(&svgBytes);
        buffer.open(QIODevice::WriteOnly);
        auto *factory = reinterpret_cast<SvgDeviceFactory *>(
            resolvePrivateModule(QStringLiteral("MeterSvgDrawing"), "meterdeskSvgDevice",
                                 "The SVG module MeterSvgDrawing was not found."));
        if (!factory)
            return fail(tr("This installation cannot write SVG drawings."));
        // The texts measured as on the screen, so that they fit where the chart put them.
        const std::unique_ptr<QPaintDevice> svg(
            factory(&buffer, size(), rect(), logicalDpiX(), m_caption));
        QPainter painter;
        if (size().isEmpty() || !painter.begin(svg.get()))
            return fail(tr("The chart has no size to draw."));
        paintComposed(painter);
        // Ended while the device and the buffer still exist; svgBytes is read after this block.
        painter.end();
    } else {
        if (!QImageWriter::supportedImageFormats().contains(format))
            return fail(tr("The name ends in no picture format (.jpg, .png, .svg)."));
        // At normal size the screen's own layer is the picture. Above that everything is drawn
        // anew, so lines and text gain detail instead of being stretched.
        if (scale <= 1) {
            updateLayers();
            image = m_finalLayer;
        } else if (!size().isEmpty()) {
            image = QImage(size() * scale, QImage::Format_RGB32);
            // Lets the drawing code keep widget coordinates: a chart of 800 x 400 at scale 2 fills
            // 1600 x 800 pixels.
            image.setDevicePixelRatio(scale);
            QPainter painter(&image);
            paintComposed(painter);
        }
        if (image.isNull())
            return fail(tr("The chart has no size to draw."));
    }

    // Opened only once the picture is complete, so a failure in drawing returns before the target
    // is touched.
    ReplaceFile file(fileName);
    file.setPrivate(true);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    const bool written = format == "svg" ? file.write(svgBytes) == svgBytes.size()
                                         : image.save(&file, format.constData());
    if (!written || !file.commit())
        return fail(file.errorString());
    return true;
}

bool DMMChart::hasData() const
{
    for (const ChartLine *l : m_lines) {
        if (l->count() > 0)
            return true;
    }
    return false;
}

// Null for an index outside the list; addPoint and visibleSums rely on that to ignore an unknown
// line.
ChartLine *DMMChart::line(int index) const
{
    if (index < 0 || index >= lineCount())
        return nullptr;
    return m_lines[std::size_t(index)];
}

void DMMChart::setIndicatorTimeout(int milliseconds)
{
    // Read when the timer is next started; a time-out already running keeps its length.
    m_indicatorTimeout = milliseconds;
}

// x counts from the left edge of the plot area, and the result counts from m_firstIndex, not from
// the start of the recording. The mouse handler takes -1 as no point.
int DMMChart::nearestPoint(int x) const
{
    return m_lines.front()->nearestIndex(x, m_plotRect.width());
}

QPixmap DMMChart::picture()
{
    // Brings the layers up to date first, so the picture is current even if the chart has not been
    // painted since the last change.
    updateLayers();
    return QPixmap::fromImage(m_finalLayer);
}

// Only flags change here; updateLayers sets the range back to all points when it finds the
// background dirty and m_zoomed false. A drag in progress is dropped, since its corners belong to
// the old range.
void DMMChart::resetZoom()
{
    setZoomed(false);
    m_selecting = false;
    m_backgroundDirty = true;
    update();
}

void DMMChart::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_zoomed)
        resetZoom();
    // QWidget's handler passes a double-click on to mousePressEvent, which may begin a new
    // selection. It therefore comes after resetZoom, which would cancel that selection.
    QFrame::mouseDoubleClickEvent(event);
}

// The one place where m_zoomed changes, so the button's visibility cannot drift from it. The range
// itself is set by the callers or by updateLayers.
void DMMChart::setZoomed(bool zoomed)
{
    m_zoomed = zoomed;
    m_zoomReset->setVisible(zoomed);
    placeZoomReset();
}

void DMMChart::placeZoomReset()
{
    const QSize hint = m_zoomReset->sizeHint();
    // Two pixels inside the top right corner of the plot area. With the right edge at 790 and a
    // hint 110 wide, the button starts at x = 678.
    m_zoomReset->setGeometry(
        QRect(QPoint(m_plotRect.right() - hint.width() - 2, m_plotRect.top() + 2), hint));
}

void DMMChart::paintComposed(QPainter &painter)
{
    // Scales and pixel positions as the layers have them.
    updateLayers();
    // Locked only now, because updateLayers takes and releases the same mutex itself.
    QMutexLocker lock(&m_mutex);
    painter.fillRect(rect(), m_backgroundColor);
    // Keeps the pens and fonts of the axes from reaching the lines and labels drawn next.
    painter.save();
    drawBackground(painter);
    painter.restore();
    if (hasData())
        drawLines(painter);
    drawOverloadOnly(painter);
    if (m_selecting)
        drawSelection(painter);
    if (hasData() && m_indicatorVisible)
        drawIndicator(painter);
}

void DMMChart::drawOverloadOnly(QPainter &painter)
{
    if (m_lines.front()->pixelCount() == 0)
        return;
    for (const ChartLine *l : m_lines) {
        if (l->hasVisibleValue())
            return;
    }
    painter.save();
    QFont font = painter.font();
    // A font set in pixels reports a point size of -1, so it has to be enlarged through its pixel
    // size.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 3);
    else
        font.setPixelSize(font.pixelSize() * 3);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(m_lines.front()->color());
    // The meter's own text, as the LCD shows it.
    painter.drawText(m_plotRect, Qt::AlignCenter, QStringLiteral("O.L"));
    painter.restore();
}

void DMMChart::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && hasData()) {
        // Forgetting the index lets the indicator return when the mouse next moves over the same
        // point.
        m_indicatorIndex = -1;
        m_indicatorVisible = false;
        m_indicatorDirty = true;
        update();
        // A second press during a drag must not move the corner where the drag began.
        if (!m_selecting) {
            m_selecting = true;
            m_selectionStart = clampToPlot(event->pos());
            // A click without a move must not reuse the corner of an earlier drag.
            m_selectionEnd = m_selectionStart;
            m_selectionDirty = true;
        }
    }
    QFrame::mousePressEvent(event);
}

void DMMChart::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_selecting) {
        bool zoom = false;
        // Only a drag to the right and downwards zooms. A plain click, or a drag in another
        // direction, leaves zoom false and so shows all readings.
        if (m_selectionStart.x() < m_selectionEnd.x() &&
            m_selectionStart.y() < m_selectionEnd.y()) {
            const ChartLine *l0 = m_lines.front();
            const int a = std::max(l0->firstAtOrAfter(m_selectionStart.x()), 0);
            const int reached = l0->firstAtOrAfter(m_selectionEnd.x());
            // The last point before the right edge of the selection, or the last visible one if
            // none lies beyond that edge. The lower bound of 1 keeps the result from falling below
            // the second point, and the next line caps it at the last.
            int b = reached < 0 ? l0->pixelCount() - 1 : std::max(reached - 1, 1);
            b = std::min(b, l0->pixelCount() - 1);
            // A range needs two points; a selection around a single one shows everything instead.
            if (b - a > 0) {
                zoom = true;
                // Set before m_firstIndex, because both offsets count from the old start. With a
                // start of 100, a = 2 and b = 3 the new range is 102 to 103; in the other order
                // the end would become 105.
                m_lastIndex = m_firstIndex + b;
                m_firstIndex = m_firstIndex + a;
            }
        }
        setZoomed(zoom);
        m_selecting = false;
        m_backgroundDirty = true;
        update();
    }
    QFrame::mouseReleaseEvent(event);
}

void DMMChart::mouseMoveEvent(QMouseEvent *event)
{
    if (m_selecting) {
        m_selectionEnd = clampToPlot(event->pos());
        m_selectionDirty = true;
        update();
    } else {
        // The inner max keeps the upper bound from going below 0 in a very small window, where
        // std::clamp would be undefined.
        const int x =
            std::clamp(event->pos().x() - m_plotRect.left(), 0, std::max(m_plotRect.width(), 0));
        const int index = nearestPoint(x);
        if (index == -1) {
            m_indicatorVisible = false;
        } else if (index != m_indicatorIndex) {
            // Staying on the same point keeps the indicator as it is; hiding it here would
            // let the next repaint remove it long before its time-out.
            m_indicatorVisible = true;
            m_indicatorIndex = index;
            m_indicatorTimer.start(m_indicatorTimeout);
            m_indicatorDirty = true;
            update();
        }
    }
    QFrame::mouseMoveEvent(event);
}

void DMMChart::paintEvent(QPaintEvent *)
{
    updateLayers();
    QPainter painter(this);
    painter.drawImage(rect(), m_finalLayer);
    // What QFrame::paintEvent would draw.
    paintFrame(painter);
}

// Drawing the frame through the style is kept to the times when something about it changes;
// otherwise the cached image is copied.
void DMMChart::paintFrame(QPainter &painter)
{
    if (frameWidth() <= 0)
        return;
    QStyleOptionFrame option;
    initStyleOption(&option);
    const qreal ratio = devicePixelRatioF();
    // QStyleOptionFrame has no comparison of its own, so the fields are compared one by one. The
    // rect among them also catches a change of size.
    const auto same = [](const QStyleOptionFrame &a, const QStyleOptionFrame &b) {
        return a.rect == b.rect && a.state == b.state && a.direction == b.direction &&
               a.palette == b.palette && a.lineWidth == b.lineWidth &&
               a.midLineWidth == b.midLineWidth && a.features == b.features &&
               a.frameShape == b.frameShape;
    };
    if (m_frameStyle != style() || m_frame.devicePixelRatio() != ratio ||
        !same(option, m_frameOption)) {
        m_frame = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        m_frame.setDevicePixelRatio(ratio);
        m_frame.fill(Qt::transparent);
        {
            // The inner block ends this painter before the pixels are read below.
            QPainter framePainter(&m_frame);
            drawFrame(&framePainter);
        }
        m_frameStyle = style();
        m_frameOption = option;
        // How far in from the edges it reaches: a pen scaled for a dense screen may go a
        // little past the frame's width.
        m_frameDepth = 0;
        const int w = m_frame.width();
        const int h = m_frame.height();
        for (int y = 0; y < h; ++y) {
            const QRgb *row = reinterpret_cast<const QRgb *>(m_frame.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                // The depth is the largest distance of a painted pixel from its nearest edge,
                // counted from 1. In an image of 200 x 100, a pixel at x = 1, y = 50 gives min(2,
                // 51, 199, 50) = 2.
                if (qAlpha(row[x]) != 0)
                    m_frameDepth = std::max(m_frameDepth, std::min({x + 1, y + 1, w - x, h - y}));
            }
        }
    }
    // Only the edges as deep as the frame reaches: copying the rest would cost as much as the
    // picture under it.
    const int w = m_frame.width();
    const int h = m_frame.height();
    const int d = m_frameDepth;
    // The side strips leave out the corners, so no pixel is blended twice. At 300 x 200 and depth
    // 2 they run from y = 2 for 196 rows.
    const QRect edges[] = {QRect(0, 0, w, d), QRect(0, h - d, w, d), QRect(0, d, d, h - 2 * d),
                           QRect(w - d, d, d, h - 2 * d)};
    for (const QRect &edge : edges) {
        // Source rectangles are in device pixels and targets in widget units, hence the division
        // by the ratio. A depth of 0 makes the strips empty and draws nothing.
        if (!edge.isEmpty())
            painter.drawImage(QRectF(QPointF(edge.topLeft()) / ratio, QSizeF(edge.size()) / ratio),
                              m_frame, edge);
    }
}

void DMMChart::resizeEvent(QResizeEvent *event)
{
    m_plotRect = QRect(m_leftMargin, m_topMargin, width() - m_rightMargin - m_leftMargin,
                       height() - m_bottomMargin - m_topMargin);
    m_backgroundDirty = true;
    // The button hangs on the plot area's corner, so it follows once m_plotRect is new.
    placeZoomReset();
    QFrame::resizeEvent(event);
}

// No dirty flag is needed: updateLayers leaves m_indicatorDirty set while the timer runs, so this
// repaint rebuilds the top layer without the indicator.
void DMMChart::slotTmrIndicatorTimeout()
{
    m_indicatorVisible = false;
    update();
}

// Each step runs if its own flag is set or a layer below has changed, so a moving indicator costs
// one copy and a few strokes while a new reading rebuilds everything. The steps must stay in this
// order, since each one starts from the layer before it.
void DMMChart::updateLayers()
{
    QMutexLocker lock(&m_mutex);
    if (m_lineLayer.size() != size()) {
        // A hidden chart may be painted or saved before its first resize event.
        m_plotRect = QRect(m_leftMargin, m_topMargin, width() - m_rightMargin - m_leftMargin,
                           height() - m_bottomMargin - m_topMargin);
        m_backgroundDirty = true;
    }
    // Returns with the flags still set, so the first paint at a real size does all the work.
    if (size().isEmpty())
        return;

    bool changed = false;
    if (m_backgroundDirty) {
        m_backgroundDirty = false;
        const int count = m_lines.front()->count();
        if (m_zoomed && m_lastIndex > count - 1)
            setZoomed(false);
        // Without a zoom the range follows the recording. With no points it becomes 0 to -1, which
        // computeScale counts as 0 visible.
        if (!m_zoomed) {
            m_firstIndex = 0;
            m_lastIndex = count - 1;
        }
        // Must come before layOutAxes, which reads the ticks and the baseline from m_scale.
        computeScale();
        const QFont font = AxesLayers::layerFont();
        if (font != m_widths.font())
            m_widths = TextWidths(font);
        m_axesLayers.draw(layOutAxes(m_widths), size());
        changed = true;
    }
    // A layer above shares the pixels of the one below until it draws on its own, which it
    // then keeps, so that it can be drawn again without a new image.
    const auto unshare = [](QImage &upper, const QImage &lower) {
        // Equal addresses mean that both images share one buffer. Releasing the upper one lets the
        // lower be written in place, where QImage would otherwise detach and copy it first.
        if (upper.constBits() == lower.constBits())
            upper = QImage();
    };
    if (m_linesDirty || changed) {
        m_linesDirty = false;
        // Both upper layers may share the line layer's pixels, so both have to let go before it is
        // written.
        unshare(m_finalLayer, m_lineLayer);
        unshare(m_selectionLayer, m_lineLayer);
        ChartPixels::copyLayer(m_lineLayer, m_axesLayers.layer());
        if (hasData()) {
            QPainter painter(&m_lineLayer);
            drawLines(painter, &m_lineLayer);
            drawOverloadOnly(painter);
        }
        changed = true;
    }
    if (m_selectionDirty || changed) {
        m_selectionDirty = false;
        unshare(m_finalLayer, m_selectionLayer);
        if (!m_selecting) {
            // Without a selection this is a shared reference, not a copy of the pixels.
            m_selectionLayer = m_lineLayer;
        } else {
            ChartPixels::copyLayer(m_selectionLayer, m_lineLayer);
            QPainter painter(&m_selectionLayer);
            drawSelection(painter);
        }
        changed = true;
    }
    if (m_indicatorDirty || changed) {
        // The flag stays set while the indicator is timed, so that the repaint at the time-out
        // still finds it and takes the indicator away.
        if (!m_indicatorTimer.isActive())
            m_indicatorDirty = false;
        if (!hasData() || !m_indicatorVisible) {
            m_finalLayer = m_selectionLayer;
        } else {
            ChartPixels::copyLayer(m_finalLayer, m_selectionLayer);
            QPainter painter(&m_finalLayer);
            drawIndicator(painter, &m_finalLayer);
        }
    }
}

// Fits the scales to the visible points of all lines together and hands the factors back to each
// line, which needs them for its pixel positions.
void DMMChart::computeScale()
{
    for (ChartLine *l : m_lines)
        l->updateVisibleRange(m_firstIndex, m_lastIndex);
    double yMax = m_lines.front()->maxValue();
    double yMin = m_lines.front()->minValue();
    for (std::size_t i = 1; i < m_lines.size(); ++i) {
        yMax = std::max(yMax, m_lines[i]->maxValue());
        yMin = std::min(yMin, m_lines[i]->minValue());
    }
    // Both ends count: 100 to 149 is 50 points, and the empty range 0 to -1 gives 0.
    const int visible = m_lastIndex >= m_firstIndex ? m_lastIndex - m_firstIndex + 1 : 0;
    m_scale.compute(m_plotRect, yMin, yMax, visible, m_prefixScaling);
    for (ChartLine *l : m_lines)
        l->setScales(m_scale.xPixelsPerPoint, m_scale.yPixelsPerUnit);
    // Time labels with milliseconds are wider than the usual tick spacing.
    const double labelRoom =
        m_milliseconds ? fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000")) + 12.0
                       : 0.0;
    m_scale.computeTicks(m_plotRect, hasData(), std::max(80.0, labelRoom));
    // Told only when the range differs from the last one told, not at every repaint. A directly
    // connected slot runs while updateLayers holds m_mutex and before the axes are laid out.
    if (m_firstIndex != m_toldFirst || m_lastIndex != m_toldLast) {
        m_toldFirst = m_firstIndex;
        m_toldLast = m_lastIndex;
        emit visibleRangeChanged(m_firstIndex, m_lastIndex);
    }
}

// The limits are in the unit of the readings, and NaN leaves a line out. Only the line layer is
// marked, because limits do not take part in the scale.
void DMMChart::setLimitLines(double low, double high)
{
    m_lowLine = low;
    m_highLine = high;
    m_linesDirty = true;
    update();
}

void DMMChart::beginBand(int index)
{
    m_bands.emplace_back(index, -1);
    m_linesDirty = true;
    update();
}

void DMMChart::endBand(int index)
{
    // Closes the latest band if it is still open; otherwise the bands stay as they are.
    if (!m_bands.empty() && m_bands.back().second < 0)
        m_bands.back().second = index;
    m_linesDirty = true;
    update();
}

void DMMChart::drawLimits(QPainter &painter, QImage *layer)
{
    painter.save();
    // A limit may lie outside the range of the visible values, and its line must not run through
    // the margins.
    painter.setClipRect(m_plotRect);
    const int count = m_lines.front()->count();
    const auto xOf = [this](int index) {
        return int((index - m_firstIndex) * m_scale.xPixelsPerPoint + m_plotRect.x());
    };
    for (const auto &[first, end] : m_bands) {
        const int last = end < 0 ? count - 1 : end;
        // Skipped before the clamping below, which would otherwise draw a band outside the range
        // as a strip at the edge.
        if (last < m_firstIndex || first > m_lastIndex)
            continue;
        const int left = xOf(std::max(first, m_firstIndex));
        const int right = xOf(std::min(last, m_lastIndex));
        // At least two pixels wide, so a band over a single reading stays visible: left = right =
        // 50 fills columns 50 and 51.
        painter.fillRect(QRect(QPoint(left, m_plotRect.top()),
                               QPoint(std::max(right, left + 1), m_plotRect.bottom())),
                         QColor(220, 0, 0, 40));
    }
    const double factor = m_prefixScaling ? m_scale.prefixFactor : 1.0;
    QPen pen(QColor(200, 0, 0));
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    // Strokes on a layer are written straight into its pixels where possible. Without a layer, as
    // for SVG, everything goes through the painter.
    std::optional<ChartPixels> pixels;
    if (layer)
        pixels.emplace(*layer, pen.color());
    for (double limit : {m_lowLine, m_highLine}) {
        if (std::isnan(limit))
            continue;
        // The vertical scale is per prefixed unit, so the limit takes the factor first. With
        // baseline 300, 20 pixels per unit, factor 1000 and limit 0.005 this is 300 - 100 = 200.
        const int y = int(m_scale.baseline - m_scale.yPixelsPerUnit * limit * factor);
        const QLine line(m_plotRect.left(), y, m_plotRect.right(), y);
        if (pixels && pixels->holds(line)) {
            // The clip leaves the line whole inside the plot area and takes all of it outside.
            if (m_plotRect.contains(line.p1()))
                pixels->dashedLine(line, Qt::DashLine);
        } else {
            painter.drawLine(line);
        }
    }
    painter.restore();
}

// Sums over the visible range; an index without a line gives a default-constructed result.
ChartLine::RangeSums DMMChart::visibleSums(int lineIndex) const
{
    const ChartLine *l = line(lineIndex);
    return l ? l->rangeSums(m_firstIndex, m_lastIndex) : ChartLine::RangeSums();
}

QString DMMChart::timeLabel(int index)
{
    const auto found = m_timeLabels.constFind(index);
    if (found != m_timeLabels.constEnd())
        return *found;
    // A long recording moves on to other labels: those of the last few screens stay.
    if (m_timeLabels.size() >= 512)
        m_timeLabels.clear();
    const ChartLine *l0 = m_lines.front();
    const QString text =
        l0->point(index).time().toString(m_milliseconds ? QStringLiteral("yy-MM-dd\nhh:mm:ss.zzz")
                                                        : QStringLiteral("yy-MM-dd\nhh:mm:ss"));
    return *m_timeLabels.insert(index, text);
}

// Turns scale and texts into a list of strokes and words without painting, so the cached layer and
// the direct drawing share one layout. Widths come from the given TextWidths, which must match the
// font that will be used.
ChartAxes DMMChart::layOutAxes(TextWidths &widths)
{
    using Item = ChartAxes::Item;
    ChartAxes axes;
    const int fontHeight = widths.height();
    const int L = m_plotRect.left();
    const int R = m_plotRect.right();
    const int T = m_plotRect.top();
    const int B = m_plotRect.bottom();

    axes.time.push_back(Item::stroke(Item::Solid, QLine(L - 1, B + 1, R + 1, B + 1)));
    const ChartLine *l0 = m_lines.front();
    for (int i = 0; i < m_scale.xTickCount; ++i) {
        const int x = int(i * m_scale.xPixelsPerTick + L + 0.5);
        axes.time.push_back(Item::stroke(Item::Solid, QLine(x, B, x, B + 5)));
        axes.time.push_back(Item::stroke(Item::Dotted, QLine(x, T, x, B)));
    }
    for (int i = 0; i < m_scale.xTickCount; ++i) {
        // Ticks are spaced in whole points: tick 3 at 20 points per tick, in a range starting at
        // 100, is labelled with the time of point 160.
        const int index = i * m_scale.pointsPerXTick + m_firstIndex;
        // Ticks can lie beyond the last reading; they keep their strokes but have no time to show.
        if (index >= l0->count())
            break;
        const int x = int(i * m_scale.xPixelsPerTick + L + 0.5);
        const QString text = timeLabel(index);
        const int textWidth = widths.linesWidth(text);
        axes.time.push_back(Item::words(Item::Text,
                                        QRect(x - textWidth / 2, B + 7, textWidth, 2 * fontHeight),
                                        Qt::AlignHCenter | Qt::AlignVCenter, text));
    }

    axes.value.push_back(Item::stroke(
        Item::Solid, QLine(m_leftMargin - 1, m_topMargin - 1, m_leftMargin - 1, B + 1)));
    auto yTick = [&](int y, double value, bool labelled) {
        axes.value.push_back(Item::stroke(Item::Solid, QLine(L - 5, y, L, y)));
        axes.value.push_back(Item::stroke(Item::Dotted, QLine(L, y, L + m_plotRect.width(), y)));
        if (!labelled)
            return;
        // The step is already in the prefixed unit, so the value is not multiplied again: a step
        // of 5 with one decimal gives "15.0" and the prefix at the third tick.
        const QString text = QString::number(value, 'f', m_decimals) + m_scale.prefixText;
        const int textWidth = widths.advance(text);
        axes.value.push_back(Item::words(
            Item::Text, QRect(L - 5 - textWidth - 2, y - fontHeight / 2, textWidth, fontHeight),
            Qt::AlignCenter, text));
    };
    // Starts at 0, so the baseline is drawn even when both counts are 0.
    for (int m = 0; m <= m_scale.positiveTickCount; ++m)
        yTick(int(m_scale.baseline - m * m_scale.yPixelsPerTick), m * m_scale.yTickStep, true);
    // The baseline is labelled once: antialiased text drawn twice turns bold and smudged.
    for (int m = 0; m <= m_scale.negativeTickCount; ++m)
        yTick(int(m_scale.baseline + m * m_scale.yPixelsPerTick), -(m * m_scale.yTickStep), m > 0);

    const int yTitleWidth = widths.advance(m_yTitle);
    // Centred across the room left of the value labels, for which a typical label width is set
    // aside. It starts half the title's length below the plot's middle: top 20, height 200 and
    // length 60 give y = 150, with the middle at 120.
    const QPoint yTitleAt((m_leftMargin - widths.advance(QStringLiteral("000.0k "))) / 2 -
                              fontHeight / 2,
                          yTitleWidth / 2 + m_plotRect.height() / 2 + T);
    axes.value.push_back(Item::words(Item::TurnedText,
                                     QRect(yTitleAt, QSize(yTitleWidth, fontHeight)),
                                     Qt::AlignCenter, m_yTitle));
    if (!m_caption.isEmpty()) {
        axes.value.push_back(Item::words(Item::Text, QRect(L, 2, m_plotRect.width(), fontHeight),
                                         Qt::AlignCenter, m_caption));
    }
    axes.value.push_back(Item::words(Item::Text,
                                     QRect(m_plotRect.width() / 2 + L - yTitleWidth,
                                           B + fontHeight + (m_bottomMargin - fontHeight) / 2,
                                           widths.advance(m_xTitle), fontHeight),
                                     Qt::AlignCenter, m_xTitle));
    return axes;
}

void DMMChart::drawBackground(QPainter &painter)
{
    // Measured with this painter's own font, not with the cached widths, which belong to the
    // layers' font.
    TextWidths widths(painter.font());
    const ChartAxes axes = layOutAxes(widths);
    ChartAxes::paint(painter, axes.time);
    ChartAxes::paint(painter, axes.value);
}

void DMMChart::drawLines(QPainter &painter, QImage *layer)
{
    // Drawn first, so that the readings lie on top of the bands and limit lines.
    drawLimits(painter, layer);
    const double factor = m_prefixScaling ? m_scale.prefixFactor : 1.0;
    for (const ChartLine *l : m_lines) {
        const QVector<QPolygon> runs =
            l->polylines(m_firstIndex, m_lastIndex, m_plotRect.x(), m_scale.baseline,
                         m_scale.xPixelsPerPoint, m_scale.yPixelsPerUnit, factor);
        // Joined as separate segments: a polyline's stroker adds or drops end pixels depending
        // on the vertices before, so only segments make the pixels a function of the
        // geometry, the same for the reduced vertices as for every point.
        // The segments inside one pixel column are vertical and joined, so together they cover
        // the span from the column's highest to its lowest vertex: one segment draws them.
        QVector<QLine> segments;
        QVector<QPoint> alone; // a reading between two gaps has no neighbour to join
        for (const QPolygon &vertices : runs) {
            if (vertices.size() == 1)
                alone.append(vertices.first());
            // Takes one pixel column per turn. Vertices (5,10), (5,30), (5,20), (6,22) give one
            // vertical from 10 to 30 in column 5, then a join from (5,20) to (6,22).
            for (int i = 0; i < vertices.size();) {
                const int x = vertices[i].x();
                int top = vertices[i].y();
                int bottom = top;
                int end = i + 1;
                for (; end < vertices.size() && vertices[end].x() == x; ++end) {
                    top = std::min(top, vertices[end].y());
                    bottom = std::max(bottom, vertices[end].y());
                }
                // Joins from the last vertex of the column before, in the order of the readings,
                // not from its top or bottom.
                if (i > 0)
                    segments.append(QLine(vertices[i - 1], vertices[i]));
                if (end - i > 1)
                    segments.append(QLine(x, top, x, bottom));
                i = end;
            }
        }
        painter.setPen(l->color());
        if (!layer) {
            painter.drawLines(segments);
            painter.drawPoints(alone.constData(), alone.size());
            continue;
        }
        ChartPixels pixels(*layer, l->color());
        // Segments that ChartPixels does not hold go through the painter, so none is lost.
        for (const QLine &segment : qAsConst(segments)) {
            if (pixels.holds(segment))
                pixels.line(segment);
            else
                painter.drawLine(segment);
        }
        for (const QPoint &point : qAsConst(alone))
            pixels.point(point.x(), point.y());
    }
}

// The corners are kept relative to the plot area, so its origin is added to each one.
void DMMChart::drawSelection(QPainter &painter)
{
    QPen pen = painter.pen();
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    const QPoint origin = m_plotRect.topLeft();
    QPolygon rectangle;
    rectangle << QPoint(m_selectionStart.x(), m_selectionStart.y()) + origin
              << QPoint(m_selectionEnd.x(), m_selectionStart.y()) + origin
              << QPoint(m_selectionEnd.x(), m_selectionEnd.y()) + origin
              << QPoint(m_selectionStart.x(), m_selectionEnd.y()) + origin;
    painter.drawPolygon(rectangle);
}

void DMMChart::drawIndicator(QPainter &painter, QImage *layer)
{
    const ChartLine *l0 = m_lines.front();
    if (l0->pixelCount() <= 0)
        return;
    // The index counts visible points, and there may be fewer of them since the mouse last moved.
    if (m_indicatorIndex >= l0->pixelCount())
        m_indicatorIndex = l0->pixelCount() - 1;
    if (m_indicatorIndex < 0)
        return;
    const QFontMetrics fm = painter.fontMetrics();
    const int fontHeight = fm.height();
    painter.setPen(m_indicatorColor);
    int x = l0->pixelX(m_indicatorIndex) + m_plotRect.left();
    const QLine line(x, m_plotRect.bottom(), x, m_plotRect.top());
    std::optional<ChartPixels> pixels;
    if (layer)
        pixels.emplace(*layer, m_indicatorColor);
    if (pixels && pixels->holds(line))
        pixels->line(line);
    else
        painter.drawLine(line);
    int y = m_plotRect.top();
    for (const ChartLine *l : m_lines) {
        // From a position within the visible range to an index in the whole recording: position 5
        // in a range starting at 100 is point 105.
        const int index = m_firstIndex + m_indicatorIndex;
        // A further line may be shorter than line 0.
        if (index >= l->count())
            continue;
        const QString text = l->label(index);
        const int textWidth = fm.horizontalAdvance(text);
        // The text goes to the right of the line if it fits before the plot's right edge,
        // otherwise to its left.
        if (x + textWidth + 2 < m_plotRect.right())
            x += 2;
        else
            x -= textWidth + 2;
        // Moved up before drawing, so the first text stands just above the plot area and each
        // further one above the last.
        y -= fontHeight;
        // Inside the chart also where the text is wider than the room beside the line.
        const int left = std::clamp(x, 0, std::max(width() - textWidth, 0));
        painter.drawText(QRect(left, y, textWidth, fontHeight), Qt::AlignCenter, text);
    }
}

// Returns a position relative to the plot area, held inside it, so a drag may leave the chart.
// With the area at (60, 20) and 400 wide, the mouse at (500, 10) gives (400, 0).
QPoint DMMChart::clampToPlot(const QPoint &pos) const
{
    const QPoint relative = pos - m_plotRect.topLeft();
    return QPoint(std::clamp(relative.x(), 0, std::max(m_plotRect.width(), 0)),
                  std::clamp(relative.y(), 0, std::max(m_plotRect.height(), 0)));
}
