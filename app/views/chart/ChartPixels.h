// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QImage>
#include <QLine>
#include <QPoint>

// Writes into one of the chart's layer images the pixels that QPainter's aliased pen one pixel
// wide gives there, straight into the image's rows. The raster engine strokes such a pen one
// span per pixel, so a dense trace, whose every pixel column is a tall vertical run, costs it
// many times what filling the same pixels does.
class ChartPixels
{
public:
    // The image is RGB32 or ARGB32_Premultiplied; it is written while this object lives.
    ChartPixels(QImage &image, const QColor &color);

    // Makes `layer` a copy of `below` with pixels of its own, in the ones it had where it can:
    // a new image for every paint costs more in page faults than copying does.
    static void copyLayer(QImage &layer, const QImage &below);

    void setColor(const QColor &color) { m_value = color.rgba(); }

    // Whether a line from a to b is drawn here as QPainter draws it: the painter cuts a line
    // that leaves the image short, and that moves the pixels of its slope and its dashes.
    bool holds(const QLine &line) const;

    // QPainter::drawLine with a solid pen: both ends, the major axis stepped one pixel at a
    // time from the upper (steep) or left (flat) end, the minor one in 16.16 fixed point.
    void line(const QLine &line);
    // A vertical or horizontal line with Qt::DotLine (a pixel, then two left out) or
    // Qt::DashLine (four, then two), the pattern counted from the line's first point.
    void dashedLine(const QLine &line, Qt::PenStyle style);
    void point(int x, int y);
    // Rows top..bottom of column x, both included.
    void column(int x, int top, int bottom);
    void row(int y, int left, int right);

private:
    QRgb *pixelRow(int y) { return reinterpret_cast<QRgb *>(m_bits + y * m_stride); }

    uchar *m_bits;
    qsizetype m_stride;
    int m_width;
    int m_height;
    QRgb m_value;
};
