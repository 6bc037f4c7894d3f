/*
 * Holds a pixmap converted once from an image, placed at the image's rect; draw skips a cleared,
 * null pixmap.
 */
#include "karaoke/app/drawing/StaticLayer.h"

#include <QPainter>

StaticLayer::StaticLayer(const QImage &image)
    : pixmap(QPixmap::fromImage(image))
    , rect(image.rect())
{
}

void StaticLayer::clear() { pixmap = QPixmap(); }

void StaticLayer::draw(QPainter &painter, int dx, int dy) const
{
    if (pixmap.isNull())
        return;
    painter.drawPixmap(rect.x() + dx, rect.y() + dy, pixmap);
}
