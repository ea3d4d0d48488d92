// SPDX-License-Identifier: MIT
#include "ChartPixels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

// Writes lines of one colour straight into an image's memory, using the address, row length and
// size read once here. The image must therefore keep the same buffer for as long as the object is
// used. line() and dashedLine() break a line down into point(), column() and row(), which clip to
// the image, so coordinates outside it write nothing. The colour is stored as a ready pixel value
// and copied without blending.
ChartPixels::ChartPixels(QImage &image, const QColor &color)
    : m_bits(image.bits()), m_stride(image.bytesPerLine()), m_width(image.width()),
      m_height(image.height()), m_value(color.rgba())
{
    Q_ASSERT(image.format() == QImage::Format_RGB32 ||
             image.format() == QImage::Format_ARGB32_Premultiplied);
}

void ChartPixels::copyLayer(QImage &layer, const QImage &below)
{
    // A single memcpy needs equal sizes, formats and row lengths. The layer must also own its
    // pixels alone, as bits() would otherwise first copy the shared ones, only for them to be
    // overwritten.
    if (layer.size() != below.size() || layer.format() != below.format() ||
        layer.bytesPerLine() != below.bytesPerLine() || !layer.isDetached()) {
        layer = below.copy();
        return;
    }
    std::memcpy(layer.bits(), below.constBits(), std::size_t(below.sizeInBytes()));
}

bool ChartPixels::holds(const QLine &line) const
{
    const auto inside = [this](const QPoint &p) {
        return p.x() >= 0 && p.x() < m_width && p.y() >= 0 && p.y() < m_height;
    };
    return inside(line.p1()) && inside(line.p2());
}

void ChartPixels::point(int x, int y)
{
    if (x >= 0 && x < m_width && y >= 0 && y < m_height)
        pixelRow(y)[x] = m_value;
}

void ChartPixels::column(int x, int top, int bottom)
{
    if (x < 0 || x >= m_width)
        return;
    top = std::max(top, 0);
    bottom = std::min(bottom, m_height - 1);
    uchar *at = m_bits + top * m_stride + qsizetype(x) * 4;
    for (int y = top; y <= bottom; ++y, at += m_stride)
        *reinterpret_cast<QRgb *>(at) = m_value;
}

void ChartPixels::row(int y, int left, int right)
{
    if (y < 0 || y >= m_height)
        return;
    left = std::max(left, 0);
    right = std::min(right, m_width - 1);
    // A run wholly outside the image ends up with left > right after clipping, which std::fill
    // must not be given.
    if (left <= right)
        std::fill(pixelRow(y) + left, pixelRow(y) + right + 1, m_value);
}

void ChartPixels::line(const QLine &line)
{
    const int x1 = line.x1();
    const int y1 = line.y1();
    const int x2 = line.x2();
    const int y2 = line.y2();
    if (x1 == x2) {
        column(x1, std::min(y1, y2), std::max(y1, y2));
        return;
    }
    if (y1 == y2) {
        row(y1, std::min(x1, x2), std::max(x1, x2));
        return;
    }
    // The painter's arithmetic for a line between whole pixels with both ends capped: along
    // the longer axis from its lower end, the other coordinate in 16.16 fixed point starting
    // half a step back and rounded as the painter rounds it, so that the pixels match its own
    // rather than a textbook line's.
    const auto step = [](int major1, int minor1, int major2, int minor2, auto plot) {
        // Ordering the ends makes a line give the same pixels whichever end comes first.
        if (major1 > major2) {
            std::swap(major1, major2);
            std::swap(minor1, minor2);
        }
        // The product is taken in 64 bits, as a difference of 32768 pixels would already overflow
        // an int.
        const int increment = int(qint64(minor2 - minor1) * 65536 / (major2 - major1));
        const int round = increment > 0 ? 32 : 0;
        // From (0, 0) to (4, 2) the increment is 32768 and the start 16384, which gives rows 0, 0,
        // 1, 1, 2. A falling line has no extra rounding: from (0, 2) to (4, 0) the rows are 2, 1,
        // 1, 0, 0.
        int minor = minor1 * 65536 - (increment >> 1) + (((32 + round) * increment) >> 6);
        for (int major = major1; major <= major2; ++major, minor += increment)
            plot(major, minor >> 16);
    };
    if (std::abs(x2 - x1) < std::abs(y2 - y1))
        step(y1, x1, y2, x2, [this](int y, int x) { point(x, y); });
    else
        step(x1, y1, x2, y2, [this](int x, int y) { point(x, y); });
}

void ChartPixels::dashedLine(const QLine &line, Qt::PenStyle style)
{
    Q_ASSERT(line.x1() == line.x2() || line.y1() == line.y2());
    const int period = style == Qt::DotLine ? 3 : 6;
    const int drawn = style == Qt::DotLine ? 1 : 4;
    const int steps = std::max(std::abs(line.dx()), std::abs(line.dy()));
    const int stepX = line.dx() > 0 ? 1 : (line.dx() < 0 ? -1 : 0);
    const int stepY = line.dy() > 0 ? 1 : (line.dy() < 0 ? -1 : 0);
    // A dotted line from x = 10 to 16 sets 10, 13 and 16. Swapping the ends can shift the pattern,
    // unlike in line().
    for (int i = 0; i <= steps; ++i) {
        if (i % period < drawn)
            point(line.x1() + i * stepX, line.y1() + i * stepY);
    }
}
