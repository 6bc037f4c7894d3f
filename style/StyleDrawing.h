#pragma once

#include <QBrush>
#include <QColor>
#include <QLinearGradient>
#include <QPalette>
#include <QPixmap>
#include <QPen>
#include <QPolygonF>
#include <QString>
#include <functional>

class QPainter;
class QStyleOption;
class QStyleOptionSlider;
class QStyleOptionTitleBar;

// Drawing functions shared by the style's primitive, control and complex-control drawing.
// They keep no state apart from QPixmapCache entries (GUI thread only).

QColor outlineColor(const QPalette &palette);
QColor highlightedOutlineColor(const QPalette &palette);
QColor buttonColor(const QPalette &palette);
QColor tabFrameColor(const QPalette &palette);
// Per channel a * factor% + b * (100 - factor)%; alpha of a.
QColor mergedColors(const QColor &a, const QColor &b, int factor = 50);
// The image in the colour (its shape from the blue channel), turned by `rotation` degrees.
QPixmap colorizedImage(const QString &path, const QColor &color, int rotation = 0);

enum class GradientDirection { TopDown, FromLeft, BottomUp, FromRight };
QLinearGradient directionalGradient(const QRect &rect, const QBrush &base,
                                    GradientDirection direction = GradientDirection::TopDown);
// Cache key of a rendering: key word, state, direction, sub-controls, palette and size.
QString styleCacheKey(const QString &keyWord, const QStyleOption *option, const QSize &size);

QPolygonF dialLines(const QStyleOptionSlider *option);
QPointF dialRadialPosition(const QStyleOptionSlider *option, double fraction);
void drawDial(const QStyleOptionSlider *option, QPainter *painter);
void drawMdiButtonFrame(QPainter *painter, const QStyleOptionTitleBar *option, const QRect &rect, bool hover,
                        bool sunken);

// Whether cached pictures may be used: both transforms are at most translations.
bool cacheUsable(const QPainter *painter);
// Paints through a transparent picture of the size cached under the key, drawn at `at`; a
// painter that scales or turns is painted on directly. `paint` draws with the origin at `at`.
void paintCached(QPainter *painter, const QPoint &at, const QSize &size, const QString &key,
                 const std::function<void(QPainter *)> &paint);
// A one device pixel wide pen.
QPen cosmeticPen(const QColor &color);
// One grip dot at (x, y): 2 x 2 of the light shade with a 1 x 1 dark corner.
void drawGripDot(QPainter *painter, int x, int y);
// Draws the arrow image tinted and turned, scaled to half its size around the rectangle's
// centre moved by (dx, dy).
void drawHalfSizeArrow(QPainter *painter, const QRect &rect, const QColor &color, int rotation, int dx, int dy);
