// SPDX-License-Identifier: MIT
#include "ChartAxes.h"

#include "ChartPixels.h"
#include "TextStamps.h"

#include <QPainter>

namespace {

// The labels of a long recording change as it goes: the last few screens' stay measured.
constexpr int mostWidths = 512;

// Looks the text up and calls `measure` only on a miss. A full table is emptied whole before the
// new entry goes in, so it holds 512 texts at the most. The text alone is the key, so each kind of
// measurement needs a table of its own.
template <typename Measure>
int measured(QHash<QString, int> &widths, const QString &text, Measure measure)
{
    const auto found = widths.constFind(text);
    if (found != widths.constEnd())
        return *found;
    if (widths.size() >= mostWidths)
        widths.clear();
    return *widths.insert(text, measure(text));
}

void drawText(QPainter &painter, const ChartAxes::Item &item)
{
    if (item.kind == ChartAxes::Item::Text) {
        painter.drawText(item.rect, item.flags, item.text);
        return;
    }
    painter.save();
    // With the origin at the rectangle's corner and a quarter turn to the left, the text's x axis
    // runs up the image. The rectangle is therefore given from (0, 0), by its size only.
    painter.translate(item.rect.topLeft());
    painter.rotate(-90);
    painter.drawText(QRect(QPoint(0, 0), item.rect.size()), item.flags, item.text);
    painter.restore();
}

} // namespace

void ChartAxes::paint(QPainter &painter, const std::vector<Item> &items)
{
    const QPen solid = painter.pen();
    QPen dotted = solid;
    dotted.setStyle(Qt::DotLine);
    for (const Item &item : items) {
        switch (item.kind) {
        case Item::Solid:
        case Item::Dotted:
            painter.setPen(item.kind == Item::Solid ? solid : dotted);
            painter.drawLine(item.line);
            break;
        case Item::Text:
        case Item::TurnedText:
            painter.setPen(solid);
            drawText(painter, item);
            break;
        }
    }
    // draw() depends on this: it paints single dotted lines through here and then goes on with the
    // painter's pen for its texts and as the next solid pen.
    painter.setPen(solid);
}

bool ChartAxes::draw(QPainter &painter, QImage &layer, TextStamps &stamps,
                     const std::vector<Item> &items, bool stampsOnly)
{
    const QPen solid = painter.pen();
    ChartPixels pixels(layer, solid.color());
    for (const Item &item : items) {
        switch (item.kind) {
        case Item::Solid:
        case Item::Dotted:
            if (!pixels.holds(item.line)) {
                // Cut short by the painter: only it knows where its pixels go.
                ChartAxes::paint(painter, {item});
            } else if (item.kind == Item::Solid) {
                pixels.line(item.line);
            } else {
                pixels.dashedLine(item.line, Qt::DotLine);
            }
            break;
        case Item::Text:
        case Item::TurnedText:
            // The stamps are drawn with the default pen.
            if (solid.color() == QColor(Qt::black) &&
                stamps.stamp(layer, painter.font(), item.rect, item.flags, item.text,
                             item.kind == Item::TurnedText))
                break;
            // The items before this one are already on the layer, so a caller that gets false has
            // to paint the layer anew.
            if (stampsOnly)
                return false;
            drawText(painter, item);
            break;
        }
    }
    return true;
}

QFont AxesLayers::layerFont()
{
    const QImage layer(1, 1, QImage::Format_RGB32);
    return QFont(QFont(), &layer);
}

const QImage &AxesLayers::draw(const ChartAxes &axes, const QSize &size)
{
    if (m_layer.size() == size && axes.time == m_drawn.time && axes.value == m_drawn.value)
        return m_layer;
    // m_drawn still holds the axes of the last call here, so a change of the time axis alone
    // leaves this layer as it is.
    if (m_valueLayer.size() != size || !(axes.value == m_drawn.value)) {
        if (m_valueLayer.size() != size)
            m_valueLayer = QImage(size, QImage::Format_RGB32);
        m_valueLayer.fill(m_background);
        // The painter lives in this block only, so it has ended before the layer is copied below.
        QPainter painter(&m_valueLayer);
        ChartAxes::draw(painter, m_valueLayer, m_stamps, axes.value, false);
    }
    ChartPixels::copyLayer(m_layer, m_valueLayer);
    QPainter painter(&m_layer);
    // The copy already shows the value axis. When a time label cannot be stamped, the fill wipes
    // both that copy and the half-drawn time axis, and the two lists are drawn again in painting
    // order. m_valueLayer is not touched by this and stays good for the next call.
    if (!ChartAxes::draw(painter, m_layer, m_stamps, axes.time, true)) {
        painter.fillRect(m_layer.rect(), m_background);
        ChartAxes::draw(painter, m_layer, m_stamps, axes.time, false);
        ChartAxes::draw(painter, m_layer, m_stamps, axes.value, false);
    }
    m_drawn = axes;
    return m_layer;
}

TextWidths::TextWidths(const QFont &font) : m_font(font), m_metrics(font) {}

int TextWidths::advance(const QString &text)
{
    // The same text can have another width in linesWidth(), hence the separate tables.
    return measured(m_advances, text,
                    [this](const QString &t) { return m_metrics.horizontalAdvance(t); });
}

int TextWidths::linesWidth(const QString &text)
{
    return measured(m_linesWidths, text, [this](const QString &t) {
        return m_metrics.boundingRect(QRect(), 0, t).width();
    });
}
