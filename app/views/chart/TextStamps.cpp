// SPDX-License-Identifier: MIT
#include "TextStamps.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace {

// A long recording shows new time labels as it goes: the ones of the last few screens stay.
constexpr int mostStamps = 512;

} // namespace

TextStamps::Stamp TextStamps::make(const QFont &font, const Key &key) const
{
    Stamp stamp;
    // Room around the rectangle for glyphs that reach out of it.
    const int margin = QFontMetrics(font).height() + 2;
    const QSize drawn = key.turned ? key.size.transposed() : key.size;
    QImage image(drawn + QSize(2 * margin, 2 * margin), QImage::Format_RGB32);
    image.fill(m_background);
    const QPoint origin =
        key.turned ? QPoint(margin, margin + key.size.width()) : QPoint(margin, margin);
    stamp.origin = origin;
    {
        // As the chart draws them: the painter moves the glyphs in its own way, and the
        // pixels follow that.
        QPainter painter(&image);
        painter.setFont(font);
        if (key.turned) {
            painter.translate(origin);
            painter.rotate(-90);
            painter.drawText(QRect(QPoint(0, 0), key.size), key.flags, key.text);
        } else {
            painter.drawText(QRect(origin, key.size), key.flags, key.text);
        }
    }
    const QRgb background = m_background.rgb();
    int left = image.width();
    int right = -1;
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] != background) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) {
        stamp.usable = true; // nothing to draw
        return stamp;
    }
    // Ink up to the edge may have been cut off: such a text is always drawn.
    if (left == 0 || top == 0 || right == image.width() - 1 || bottom == image.height() - 1)
        return stamp;
    const QRect ink(QPoint(left, top), QPoint(right, bottom));
    stamp.ink = image.copy(ink);
    stamp.offset = ink.topLeft() - origin;
    stamp.usable = true;
    return stamp;
}

bool TextStamps::stamp(QImage &layer, const QFont &font, const QRect &rect, int flags,
                       const QString &text, bool turned)
{
    if (font != m_font) {
        m_stamps.clear();
        m_font = font;
    }
    const Key key{text, rect.size(), flags, turned};
    auto found = m_stamps.constFind(key);
    if (found == m_stamps.constEnd()) {
        if (m_stamps.size() >= mostStamps)
            m_stamps.clear();
        found = m_stamps.insert(key, make(font, key));
    }
    const Stamp &stamp = *found;
    const QPoint imageAt = rect.topLeft() - stamp.origin;
    if (!stamp.usable || imageAt.x() < 0 || imageAt.y() < 0)
        return false;
    if (stamp.ink.isNull())
        return true;
    const QRect box(rect.topLeft() + stamp.offset, stamp.ink.size());
    const QRect target = box & layer.rect();
    if (target.isEmpty())
        return true;
    const QRgb background = m_background.rgb();
    for (int y = target.top(); y <= target.bottom(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
        if (std::any_of(row + target.left(), row + target.right() + 1,
                        [background](QRgb pixel) { return pixel != background; }))
            return false;
    }
    const int fromX = target.left() - box.left();
    for (int y = target.top(); y <= target.bottom(); ++y) {
        const uchar *from = stamp.ink.constScanLine(y - box.top()) + fromX * 4;
        std::memcpy(layer.scanLine(y) + target.left() * 4, from, std::size_t(target.width()) * 4);
    }
    return true;
}
