#pragma once

#include <QImage>
#include <QPixmap>
#include <QRect>

class QPainter;

// A pre-rendered layer of a view: drawn as one pixmap until cleared. Main thread only.
class StaticLayer {
public:
    StaticLayer() = default;
    explicit StaticLayer(const QImage &image);

    // Marks the layer for re-rendering: the pixmap becomes null.
    void clear();
    // Draws the pixmap at the layer's place moved by (dx, dy).
    void draw(QPainter &painter, int dx, int dy) const;

    QPixmap pixmap;
    QRect rect;
};
