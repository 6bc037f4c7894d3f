#pragma once

#include <QColor>
#include <QPixmap>
#include <QSizeF>
#include <QString>

// The bold and the plain look of a toggle's glyph, rendered once.
class ToggleGlyph {
public:
    ToggleGlyph(QSizeF size, const QString &text, const QColor &boldText,
                const QColor &boldBackground, const QColor &plainText, const QColor &plainBackground);

    QPixmap bold;
    QPixmap plain;
    QColor boldText;
    QColor boldBackground;
    QColor plainText;
    QColor plainBackground;
};
