#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <cstdlib>

// Pixel helpers shared by the style's tests.
namespace styletest {

inline QString describe(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

inline bool sameColour(const QColor &a, const QColor &b, int tolerance = 1)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

inline QImage filledImage(const QSize &size, const QColor &fill)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

// Bounding box of the pixels that pass the test.
template <typename Test>
QRect boundingBox(const QImage &image, Test test)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixelColor(x, y)))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

// How many pixels of each row of the box pass the test.
template <typename Test>
QList<int> rowWidths(const QImage &image, const QRect &box, Test test)
{
    QList<int> widths;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        int width = 0;
        for (int x = box.left(); x <= box.right(); ++x)
            width += test(image.pixelColor(x, y)) ? 1 : 0;
        widths << width;
    }
    return widths;
}

} // namespace styletest
