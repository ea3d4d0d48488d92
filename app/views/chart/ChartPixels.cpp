// SPDX-License-Identifier: MIT
#include "ChartPixels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

ChartPixels::ChartPixels(QImage &image, const QColor &color)
    : m_bits(image.bits()), m_stride(image.bytesPerLine()), m_width(image.width()),
      m_height(image.height()), m_value(color.rgba())
{
    Q_ASSERT(image.format() == QImage::Format_RGB32 ||
             image.format() == QImage::Format_ARGB32_Premultiplied);
}

void ChartPixels::copyLayer(QImage &layer, const QImage &below)
{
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
    if (left <= right)
        std::fill(pixelRow(y) + left, pixelRow(y) + right + 1, m_value);
}

void ChartPixels::line(const QLine &line)
{
    int x1 = line.x1();
    int y1 = line.y1();
    int x2 = line.x2();
    int y2 = line.y2();
    if (x1 == x2) {
        column(x1, std::min(y1, y2), std::max(y1, y2));
        return;
    }
    if (y1 == y2) {
        row(y1, std::min(x1, x2), std::max(x1, x2));
        return;
    }
    // The painter's arithmetic for a line between whole pixels with both ends capped: the
    // minor coordinate starts half a step back and is rounded as it does, so that the pixels
    // match it exactly rather than a textbook line's.
    const auto start = [](int from, int increment) {
        const int round = increment > 0 ? 32 : 0;
        return (from << 16) - (increment >> 1) + (((32 + round) * increment) >> 6);
    };
    if (std::abs(x2 - x1) < std::abs(y2 - y1)) {
        if (y1 > y2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const int increment = int((qint64(x2 - x1) << 16) / (y2 - y1));
        int x = start(x1, increment);
        for (int y = y1; y <= y2; ++y, x += increment)
            point(x >> 16, y);
    } else {
        if (x1 > x2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const int increment = int((qint64(y2 - y1) << 16) / (x2 - x1));
        int y = start(y1, increment);
        for (int x = x1; x <= x2; ++x, y += increment)
            point(x, y >> 16);
    }
}

void ChartPixels::dashedLine(const QLine &line, Qt::PenStyle style)
{
    Q_ASSERT(line.x1() == line.x2() || line.y1() == line.y2());
    const int period = style == Qt::DotLine ? 3 : 6;
    const int drawn = style == Qt::DotLine ? 1 : 4;
    const int steps = std::max(std::abs(line.dx()), std::abs(line.dy()));
    const int stepX = line.dx() > 0 ? 1 : (line.dx() < 0 ? -1 : 0);
    const int stepY = line.dy() > 0 ? 1 : (line.dy() < 0 ? -1 : 0);
    for (int i = 0; i <= steps; ++i) {
        if (i % period < drawn)
            point(line.x1() + i * stepX, line.y1() + i * stepY);
    }
}
