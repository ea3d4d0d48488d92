// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

// Texts drawn once into an image of their own and copied from there into a layer: on a part
// of the layer that is still all background the copy gives the pixels that drawing the text
// there would, without laying it out and rasterizing its glyphs again for every paint.
class TextStamps
{
public:
    explicit TextStamps(const QColor &background) : m_background(background) {}

    // Copies into `layer` what QPainter::drawText(rect, flags, text) draws there with `font`
    // and a black pen; with `turned`, what it draws after translate(rect.topLeft()) and
    // rotate(-90) into QRect(QPoint(0, 0), rect.size()). Returns false, changing nothing, where
    // the text would fall on anything but background, or where the room around it reaches
    // below coordinate 0, where the painter places glyphs a pixel differently: then only
    // drawing it gives its pixels.
    bool stamp(QImage &layer, const QFont &font, const QRect &rect, int flags, const QString &text,
               bool turned = false);

private:
    struct Key
    {
        QString text;
        QSize size;
        int flags;
        bool turned;
        bool operator==(const Key &other) const
        {
            return text == other.text && size == other.size && flags == other.flags &&
                   turned == other.turned;
        }
        friend uint qHash(const Key &key, uint seed = 0)
        {
            return qHash(key.text, seed) ^ qHash(key.size.width() * 65599 + key.size.height()) ^
                   uint(key.flags) ^ (key.turned ? 0x9e3779b9u : 0u);
        }
    };
    struct Stamp
    {
        QImage ink;    // the text's pixels on background, cut to the box around them
        QPoint offset; // of that box from the rectangle's top left corner
        QPoint origin; // of that corner in the image the text was drawn into
        bool usable = false;
    };
    Stamp make(const QFont &font, const Key &key) const;

    QColor m_background;
    QFont m_font;
    QHash<Key, Stamp> m_stamps;
};
