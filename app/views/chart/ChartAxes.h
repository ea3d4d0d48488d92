// SPDX-License-Identifier: MIT
#pragma once

#include "TextStamps.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QLine>
#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

class QPainter;

// The chart's axes as the lines and texts that draw them, in the order they are drawn: the
// time axis (its line, ticks, grid and labels), then the value axis with its grid and labels,
// the titles and the caption. Equal lists draw equal pixels, so a layer drawn from one is kept
// for as long as the chart lays out the same axes.
struct ChartAxes
{
    struct Item
    {
        enum Kind
        {
            Solid,
            Dotted,
            Text,
            TurnedText
        };
        Kind kind = Solid;
        QLine line; // Solid and Dotted
        // Text: drawText's rectangle. TurnedText: its top left corner is where the text's own
        // system starts, turned a quarter to the left so that it reads upwards, and its size
        // that of the rectangle in that system.
        QRect rect;
        int flags = 0;
        QString text;

        static Item stroke(Kind kind, const QLine &line) { return {kind, line, {}, 0, {}}; }
        static Item words(Kind kind, const QRect &rect, int flags, const QString &text)
        {
            return {kind, {}, rect, flags, text};
        }
        bool operator==(const Item &other) const
        {
            return kind == other.kind && line == other.line && rect == other.rect &&
                   flags == other.flags && text == other.text;
        }
    };
    std::vector<Item> time;
    std::vector<Item> value;

    // Draws the items with the painter's pen (dotted for Dotted).
    static void paint(QPainter &painter, const std::vector<Item> &items);
    // The same into the image the painter draws on, lines through ChartPixels and texts from
    // the stamps where they fall on background only; any other text is drawn with the painter,
    // or, with `stampsOnly`, makes it stop and return false.
    static bool draw(QPainter &painter, QImage &layer, TextStamps &stamps,
                     const std::vector<Item> &items, bool stampsOnly);
};

// The chart's background drawn from its axes, again only when they change. The value axis
// changes with a new extreme and is kept in a layer of its own; the time axis moves with every
// point and goes on top of a copy of it. The painter would draw the value axis after the time
// axis, and the result is the same while no time label meets anything of the value axis, as all
// their lines are of one colour: where one does, the whole background is drawn in order.
class AxesLayers
{
public:
    explicit AxesLayers(const QColor &background) : m_background(background), m_stamps(background)
    {}

    // The font that a painter on a layer draws with, and so the one to lay the axes out in.
    static QFont layerFont();
    // The background of that size with these axes.
    const QImage &draw(const ChartAxes &axes, const QSize &size);
    const QImage &layer() const { return m_layer; }

private:
    QColor m_background;
    TextStamps m_stamps;
    QImage m_valueLayer;
    QImage m_layer;
    ChartAxes m_drawn; // what the two layers show
};

// Widths of texts in one font, each measured once: the axes are laid out for every paint, and
// measuring a text shapes it again each time.
class TextWidths
{
public:
    explicit TextWidths(const QFont &font = QFont());

    const QFont &font() const { return m_font; }
    int height() const { return m_metrics.height(); }
    int advance(const QString &text);
    // Of the lines of the text together, as QFontMetrics::boundingRect(QRect(), 0, text).
    int linesWidth(const QString &text);

private:
    QFont m_font;
    QFontMetrics m_metrics;
    QHash<QString, int> m_advances;
    QHash<QString, int> m_linesWidths;
};
