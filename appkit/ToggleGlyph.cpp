/*
 * Renders a toggle glyph twice at construction, once bold with its bold colours and once plain
 * with its plain colours. The two pixmaps and the four colours are kept as public fields, so
 * nothing is redrawn when the toggle changes state.
 */
#include "appkit/ToggleGlyph.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
QPixmap renderLook(QSizeF size, const QString &text, bool bold, const QColor &fg, const QColor &bg)
{
    // toSize rounds each side, so 23.6 x 15.4 gives a 24 x 15 image.
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(bg);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setBold(bold);
    // The point size equals the shorter side, with a floor of 1. A 24 x 16 glyph uses 16 points,
    // so text taller than its box is clipped.
    font.setPointSize(std::max(1, int(std::min(size.width(), size.height()))));
    painter.setFont(font);
    QRect box = painter.fontMetrics().boundingRect(text);
    // The centre sits one pixel up and left of the middle. For 24 x 16 it is (11, 7).
    box.moveCenter(QPoint(int(std::trunc(size.width() * 0.5 - 1.0)), int(std::trunc(size.height() * 0.5 - 1.0))));
    painter.setPen(fg);
    painter.drawText(box, Qt::AlignCenter, text);
    painter.end();
    return QPixmap::fromImage(image, Qt::AutoColor);
}
} // namespace

ToggleGlyph::ToggleGlyph(QSizeF size, const QString &text, const QColor &boldText,
                         const QColor &boldBackground, const QColor &plainText,
                         const QColor &plainBackground)
    : boldText(boldText), boldBackground(boldBackground), plainText(plainText),
      plainBackground(plainBackground)
{
    bold = renderLook(size, text, true, boldText, boldBackground);
    plain = renderLook(size, text, false, plainText, plainBackground);
}
