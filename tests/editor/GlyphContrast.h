#pragma once

// How well an icon reads on its button, measured on grabbed pixels: the button face is the most
// common colour around the icon, the glyph the pixels that stand out from it.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPoint>

#include <algorithm>
#include <cmath>

namespace glyphcheck {

inline double luminance(QRgb c)
{
    const auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

// Contrast ratio of two colours, 1 (same) to 21 (black on white).
inline double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Glyph {
    QRgb face = 0;
    // Pixels of the square that contrast at least 3:1 with the face.
    int readable = 0;
    // The highest contrast of any pixel of the square.
    double best = 1.0;
};

// Measures the square of side `side` centred on `centre`.
inline Glyph measure(const QImage &image, QPoint centre, int side)
{
    Glyph g;
    const QRect square(centre.x() - side / 2, centre.y() - side / 2, side, side);
    const QRect area = square.intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) & 0xFFFFFF];
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            g.face = it.key();
        }
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const double c = contrast(image.pixel(x, y), g.face);
            g.best = std::max(g.best, c);
            if (c >= 3.0)
                ++g.readable;
        }
    return g;
}

} // namespace glyphcheck
