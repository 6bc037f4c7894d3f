/*
 * Colour helpers, tinted and cached images, cache keys, and painting for the dial and the
 * sub-window title-bar button frame. Cached renderings go through QPixmapCache under string keys.
 * colorizedImage keys on path, colour and rotation. styleCacheKey packs option state, direction,
 * sub-controls, palette and size into fixed-width hex digits. drawDial caches only the dial body,
 * because the key holds no slider position; tick marks and handle are painted on every call. Both
 * caching paths paint without storing when cacheUsable rejects the painter's transform.
 */
#include "style/StyleDrawing.h"

#include <QPainter>
#include <QPixmapCache>
#include <QStyleOption>
#include <QtMath>
#include <algorithm>

namespace {

// Digits of a value byte by byte from the least significant byte, low nibble first.
QString nibbles(quint64 value, int bytes)
{
    static const char digits[] = "0123456789abcdef";
    QString text;
    text.reserve(bytes * 2);
    // Two characters per byte, so the text is always 2 * bytes long; value 0x1234 with bytes 2
    // gives "4321".
    for (int i = 0; i < bytes; ++i) {
        const quint8 byte = quint8(value >> (8 * i));
        text += QLatin1Char(digits[byte & 0xf]);
        text += QLatin1Char(digits[byte >> 4]);
    }
    return text;
}

// Rounded x / 255 without a division, for products of two bytes: divideBy255(255 * 255) is 255 and
// divideBy255(200 * 255) is 200. The mask keeps the low byte.
uint divideBy255(uint x)
{
    return ((x + (x >> 8) + 128) >> 8) & 0xff;
}

const QString arrowPath = QStringLiteral(":/icons/arrow.png");

} // namespace

QColor outlineColor(const QPalette &palette)
{
    // A textured window has no single colour to darken, so a fixed translucent black is used.
    if (palette.window().style() == Qt::TexturePattern)
        return QColor(0, 0, 0, 160);
    return palette.window().color().darker(140);
}

QColor highlightedOutlineColor(const QPalette &palette)
{
    // Darkened active Highlight. If its HSV value is still above 160, the HSL lightness is set to
    // 160 with hue and saturation kept.
    QColor color = palette.color(QPalette::Active, QPalette::Highlight).darker(125);
    if (color.value() > 160)
        color.setHsl(color.hue(), color.saturation(), 160);
    return color;
}

QColor buttonColor(const QPalette &palette)
{
    QColor color = palette.button().color();
    const int gray = qGray(color.rgb());
    // Darker buttons are lightened more: grey 120 gives lighter(110), while any grey from 169 up
    // gets the floor of lighter(101). Saturation then drops to three quarters.
    color = color.lighter(100 + std::max(1, (180 - gray) / 6));
    color.setHsv(color.hue(), int(color.saturation() * 0.75), color.value());
    return color;
}

QColor tabFrameColor(const QPalette &palette)
{
    // A textured button has no single colour to lighten, so a faint translucent white is used.
    if (palette.button().style() == Qt::TexturePattern)
        return QColor(255, 255, 255, 8);
    return buttonColor(palette).lighter(104);
}

QColor mergedColors(const QColor &a, const QColor &b, int factor)
{
    // Each term is truncated on its own, so red 255 and red 0 at factor 50 give 127.
    const int rest = 100 - factor;
    QColor merged;
    merged.setRed(a.red() * factor / 100 + b.red() * rest / 100);
    merged.setGreen(a.green() * factor / 100 + b.green() * rest / 100);
    merged.setBlue(a.blue() * factor / 100 + b.blue() * rest / 100);
    merged.setAlpha(a.alpha());
    return merged;
}

QPixmap colorizedImage(const QString &path, const QColor &color, int rotation)
{
    // The key holds the colour with its alpha and the rotation, so each tint and turn of an image
    // is cached separately.
    const QString key = QStringLiteral("$qt_ia-") + path + nibbles(color.rgba(), 4) + QString::number(rotation);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    QImage image(path);
    // An unreadable path yields a null pixmap and nothing is cached, so the load is tried again on
    // the next call.
    if (image.isNull())
        return QPixmap();
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const uint red = uint(color.red());
    const uint green = uint(color.green());
    const uint blue = uint(color.blue());
    const uint alpha = uint(color.alpha());
    // Per pixel, green is the grey base and blue minus red is the amount of tint; each channel
    // becomes green + colour * tint / 255. The alpha is the pixel's alpha scaled by the colour's
    // alpha. A pixel with green 0, red 0 and blue 255, tinted with red 200, gets red 200.
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const uint g = uint(qGreen(pixel));
            const uint shape = uint(qBlue(pixel)) - uint(qRed(pixel));
            line[x] = qRgba(int((g + divideBy255(red * shape)) & 0xff), int((g + divideBy255(green * shape)) & 0xff),
                            int((g + divideBy255(blue * shape)) & 0xff), int(divideBy255(uint(qAlpha(pixel)) * alpha)));
        }
    }
    // The turn is about the image centre, and the turned image comes back sized to its bounding
    // box, so turns that are not multiples of 90 degrees enlarge it.
    if (rotation != 0) {
        QTransform turn;
        turn.translate(-image.width() / 2.0, -image.height() / 2.0);
        turn.rotate(rotation);
        turn.translate(image.width() / 2.0, image.height() / 2.0);
        image = image.transformed(turn);
    }
    pixmap = QPixmap::fromImage(image);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QLinearGradient directionalGradient(const QRect &rect, const QBrush &base, GradientDirection direction)
{
    // The line runs through the rectangle's centre in the chosen direction. A brush that holds a
    // gradient lends its stops; a plain colour runs from lighter(124) to lighter(102).
    QLinearGradient gradient;
    switch (direction) {
    case GradientDirection::TopDown:
        gradient = QLinearGradient(rect.center().x(), rect.top(), rect.center().x(), rect.bottom());
        break;
    case GradientDirection::FromLeft:
        gradient = QLinearGradient(rect.left(), rect.center().y(), rect.right(), rect.center().y());
        break;
    case GradientDirection::BottomUp:
        gradient = QLinearGradient(rect.center().x(), rect.bottom(), rect.center().x(), rect.top());
        break;
    case GradientDirection::FromRight:
        gradient = QLinearGradient(rect.right(), rect.center().y(), rect.left(), rect.center().y());
        break;
    }
    if (base.gradient()) {
        gradient.setStops(base.gradient()->stops());
    } else {
        const QColor color = base.color();
        gradient.setColorAt(0, color.lighter(124));
        gradient.setColorAt(1, color.lighter(102));
    }
    return gradient;
}

QString styleCacheKey(const QString &keyWord, const QStyleOption *option, const QSize &size)
{
    const auto *complex = qstyleoption_cast<const QStyleOptionComplex *>(option);
    // Each field has a fixed width: eight hex digits, sixteen for the palette key. For a given key
    // word, fields therefore cannot run into one another. Options without sub-controls contribute
    // zero.
    QString key = keyWord + nibbles(quint32(option->state), 4) + nibbles(quint32(option->direction), 4)
                  + nibbles(complex ? quint32(complex->activeSubControls) : 0u, 4)
                  + nibbles(option->palette.cacheKey(), 8) + nibbles(quint32(size.width()), 4)
                  + nibbles(quint32(size.height()), 4);
    // Spin boxes also differ by button symbols, enabled steps and frame, which the common fields
    // do not cover.
    if (const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option)) {
        key += nibbles(quint32(spin->buttonSymbols), 4) + nibbles(quint32(spin->stepEnabled), 4)
               + QLatin1String(spin->frame ? "1" : "0");
    }
    return key;
}

bool cacheUsable(const QPainter *painter)
{
    // With at most a translation, cached pixels map one to one onto the device; a scale, turn or
    // projection would stretch a picture drawn at its cached size.
    return painter->deviceTransform().type() <= QTransform::TxTranslate
           && painter->worldTransform().type() <= QTransform::TxTranslate;
}

void paintCached(QPainter *painter, const QPoint &at, const QSize &size, const QString &key,
                 const std::function<void(QPainter *)> &paint)
{
    // An empty size paints nothing on either path.
    if (size.isEmpty())
        return;
    if (!cacheUsable(painter)) {
        // The translation gives paint the same origin it gets when drawing into the cached image.
        painter->save();
        painter->translate(at);
        paint(painter);
        painter->restore();
        return;
    }
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        // Rendered once into a transparent premultiplied image of the given size, then stored.
        // Later calls with the same key only draw the stored picture, so the key must change
        // whenever the painting would.
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter imagePainter(&image);
        paint(&imagePainter);
        imagePainter.end();
        pixmap = QPixmap::fromImage(image);
        QPixmapCache::insert(key, pixmap);
    }
    painter->drawPixmap(at, pixmap);
}

QPen cosmeticPen(const QColor &color)
{
    // Width 0 with cosmetic set keeps the line one device pixel wide under any painter transform.
    QPen pen(color, 0);
    pen.setCosmetic(true);
    return pen;
}

void drawGripDot(QPainter *painter, int x, int y)
{
    // The dark 1 x 1 square is painted after the light square, so it covers its top-left pixel.
    painter->fillRect(QRect(x, y, 2, 2), QColor(102, 102, 102, 90));
    painter->fillRect(QRect(x, y, 1, 1), QColor(0, 0, 0, 60));
}

void drawHalfSizeArrow(QPainter *painter, const QRect &rect, const QColor &color, int rotation, int dx, int dy)
{
    const QPixmap arrow = colorizedImage(arrowPath, color, rotation);
    if (arrow.isNull())
        return;
    const int w = arrow.width();
    const int h = arrow.height();
    const QPoint centre = rect.center();
    // Drawn at half its pixel size, centred on the rectangle: a 16 x 16 arrow around centre (50,
    // 20) with no offset lands in (46, 16, 8, 8).
    const QRect target(centre.x() - w / 4 + dx, centre.y() - h / 4 + dy, w / 2, h / 2);
    painter->drawPixmap(target, arrow);
}

namespace {

int dialRadius(const QStyleOptionSlider *option)
{
    // Half the shorter side, in integer division.
    return std::min(option->rect.width(), option->rect.height()) / 2;
}

int bigNotch(int radius)
{
    // A sixth of the radius, at least 4 and at most half the radius once that exceeds 4: radius 60
    // gives 10, radius 12 gives 4.
    return std::clamp(radius / 6, 4, std::max(4, radius / 2));
}

double notchAngle(const QStyleOptionSlider *option, double fraction)
{
    // Wrapping dials use the full circle, starting at 270 degrees (the bottom) and running
    // clockwise on screen. Other dials sweep 300 degrees from 240 down to -60, leaving a gap at
    // the bottom.
    if (option->dialWrapping)
        return M_PI * 3 / 2 - fraction * 2 * M_PI;
    return (M_PI * 8 - fraction * 10 * M_PI) / 6;
}

} // namespace

QPolygonF dialLines(const QStyleOptionSlider *option)
{
    QPolygonF lines;
    const int width = option->rect.width();
    const int height = option->rect.height();
    const int r = dialRadius(option);
    const int b = bigNotch(r);
    const int interval = option->tickInterval;
    // A zero tick interval gives no tick marks.
    if (interval == 0)
        return lines;
    qint64 range = qint64(option->maximum) - option->minimum;
    // A negative range or one above 1000 is treated as 1000, which keeps the number of notches
    // bounded.
    if (range < 0 || range > 1000)
        range = 1000;
    // The interval count is rounded up, with one notch more than that: range 100 and interval 10
    // give 11 notches and 22 points.
    const qint64 n = (range + interval - 1) / interval;
    if (n <= 0)
        return lines;
    const int page = option->pageStep == 0 ? 1 : option->pageStep;
    // Integer halving plus half a pixel puts the lines on pixel centres.
    const double cx = width / 2 + 0.5;
    const double cy = height / 2 + 0.5;
    lines.reserve(int(2 * (n + 1)));
    for (qint64 i = 0; i <= n; ++i) {
        const double angle = notchAngle(option, double(i) / double(n));
        const double s = std::sin(angle);
        const double c = std::cos(angle);
        // The first notch, and each one whose value offset is a multiple of the page step, is
        // long: b pixels ending at the rim. The others are half as long and end one pixel inside.
        // With interval 10 and page step 50, notches 0, 5 and 10 are long.
        if (i == 0 || ((qint64(interval) * i) % page) == 0) {
            lines << QPointF(cx + (r - b) * c, cy - (r - b) * s) << QPointF(cx + r * c, cy - r * s);
        } else {
            lines << QPointF(cx + (r - 1 - b / 2) * c, cy - (r - 1 - b / 2) * s)
                  << QPointF(cx + (r - 1) * c, cy - (r - 1) * s);
        }
    }
    return lines;
}

QPointF dialRadialPosition(const QStyleOptionSlider *option, double fraction)
{
    const int width = option->rect.width();
    const int height = option->rect.height();
    const int r = dialRadius(option);
    const int b = bigNotch(r);
    // Without upsideDown the value is mirrored as maximum minus position, so the handle runs the
    // sweep the other way round.
    const int position = option->upsideDown ? option->sliderPosition : option->maximum - option->sliderPosition;
    double angle;
    // With equal maximum and minimum the fraction would divide by zero, so the handle points
    // straight up.
    if (option->maximum == option->minimum)
        angle = M_PI / 2;
    else
        angle = notchAngle(option, double(position - option->minimum) / double(option->maximum - option->minimum));
    // fraction scales the distance from the centre out to 3 pixels inside the long notches: radius
    // 50, notch 8 and fraction 0.7 give 27.3.
    const double distance = fraction * (r - b - 3);
    return QPointF(width / 2 + distance * std::cos(angle), height / 2 - distance * std::sin(angle));
}

void drawDial(const QStyleOptionSlider *option, QPainter *painter)
{
    const QPalette &palette = option->palette;
    QColor body = palette.button().color();
    // Saturation is capped at 140 and value raised to at least 180, so the body stays a light,
    // muted shade of the button colour.
    body.setHsv(body.hue(), std::min(140, body.saturation()), std::max(180, body.value()));
    const int width = option->rect.width();
    const int height = option->rect.height();
    const qreal r = std::min(width, height) / 2;
    const qreal rInner = r - r / 50;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option->subControls & QStyle::SC_DialTickmarks) {
        painter->setPen(palette.dark().color().darker(120));
        // dialLines works in option-local coordinates, so the painter is moved to the rectangle
        // and back.
        painter->translate(option->rect.topLeft());
        painter->drawLines(dialLines(option));
        painter->translate(-option->rect.topLeft());
    }
    // The body sits inside the notch ring.
    const qreal ring = rInner / 6;
    // Inset by a sixth of the inner radius on every side and centred in the rectangle, with the
    // size truncated to whole pixels.
    const QRectF bodyRect(option->rect.x() + ring + (width - 2 * rInner) / 2 + 1.5,
                          option->rect.y() + ring + (height - 2 * rInner) / 2 + 1.5, int(rInner * 2 - 2 * ring - 2),
                          int(rInner * 2 - 2 * ring - 2));
    // The key covers state, palette and size but not the slider position, so only the body goes
    // into the cache and the handle below is drawn fresh.
    const QString key = styleCacheKey(QStringLiteral("qdial"), option, option->rect.size());
    QPixmap cached;
    const bool useCache = cacheUsable(painter);
    // When the painter scales or turns, the body is still rendered through an image, just not
    // stored.
    if (!useCache || !QPixmapCache::find(key, &cached)) {
        QImage image(option->rect.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF local = bodyRect.translated(-option->rect.topLeft());
        const QPointF centre = local.center();
        // A disabled dial gets outlines only, with no drop shadow and no gradient fill.
        if (option->state & QStyle::State_Enabled) {
            QRadialGradient shadow(centre + QPointF(0, 1), local.width() / 2 + 2);
            shadow.setColorAt(0.91, QColor(0, 0, 0, 40));
            shadow.setColorAt(1.0, Qt::transparent);
            p.setBrush(shadow);
            p.setPen(Qt::NoPen);
            p.drawEllipse(local.adjusted(-1, -1, 1, 2));
            QRadialGradient fill(centre, local.width() / 2);
            fill.setColorAt(0, body.lighter(110));
            fill.setColorAt(0.5, body);
            fill.setColorAt(0.501, body.darker(102));
            fill.setColorAt(1, body.darker(115));
            p.setBrush(fill);
        } else {
            p.setBrush(Qt::NoBrush);
        }
        p.setPen(QPen(body.darker(280)));
        p.drawEllipse(local);
        p.setPen(QPen(body.lighter(110)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(local.adjusted(1, 1, -1, -1));
        // Focus is part of option->state, which is in the key, so focused and unfocused bodies are
        // cached apart.
        if (option->state & QStyle::State_HasFocus) {
            QColor focus = palette.highlight().color();
            focus.setHsv(focus.hue(), std::min(160, focus.saturation()), std::max(230, focus.value()));
            focus.setAlpha(127);
            p.setPen(QPen(focus, 2.0));
            p.drawEllipse(local.adjusted(-1, -1, 1, 1));
        }
        p.end();
        cached = QPixmap::fromImage(image);
        if (useCache)
            QPixmapCache::insert(key, cached);
    }
    painter->drawPixmap(option->rect.topLeft(), cached);
    // The handle.
    const qreal handleRadius = rInner / 7;
    // The handle sits 0.7 of the way from the centre along the value's angle.
    const QPointF handleCentre = option->rect.topLeft() + dialRadialPosition(option, 0.7);
    QColor handleColor = body.lighter(104);
    handleColor.setAlphaF(0.8f);
    QRadialGradient handleFill(handleCentre, handleRadius);
    handleFill.setColorAt(0, handleColor.darker(110));
    handleFill.setColorAt(0.4, handleColor.darker(120));
    handleFill.setColorAt(1, handleColor.darker(140));
    painter->setBrush(handleFill);
    painter->setPen(QPen(QColor(255, 255, 255, 150)));
    painter->drawEllipse(handleCentre, handleRadius, handleRadius);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(QColor(0, 0, 0, 80)));
    painter->drawEllipse(handleCentre, handleRadius + 1, handleRadius + 1);
    // The line on the handle's ray appears only when rInner exceeds 60, where its width rInner /
    // 20 is above 3.
    if (rInner / 20 > 3) {
        painter->setPen(QPen(QColor(0, 0, 0, 25), rInner / 20));
        painter->drawLine(option->rect.topLeft() + dialRadialPosition(option, 0.9),
                          option->rect.topLeft() + dialRadialPosition(option, 0.96));
    }
    painter->restore();
}

void drawMdiButtonFrame(QPainter *painter, const QStyleOptionTitleBar *option, const QRect &rect, bool hover,
                        bool sunken)
{
    const QPalette &palette = option->palette;
    // Active title bars take the frame colour from the highlight; inactive ones take the button
    // colour at 70% value, darkened a further 10%.
    const bool active = option->titleBarState & QStyle::State_Active;
    QColor dark;
    if (active) {
        dark = palette.highlight().color().darker(180);
    } else {
        dark = palette.button().color();
        dark.setHsv(dark.hue(), dark.saturation(), int(dark.value() * 0.7));
        dark = dark.darker(110);
    }
    painter->save();
    // The pressed fill takes precedence over the hover fill.
    if (sunken)
        painter->fillRect(rect.adjusted(1, 1, -1, -1), palette.highlight().color().darker(120));
    else if (hover)
        painter->fillRect(rect.adjusted(1, 1, -1, -1), QColor(255, 255, 255, 20));
    painter->setPen(dark);
    // The edges stop two pixels short of each corner, and one point fills each diagonal, which
    // gives rounded corners.
    painter->drawLine(rect.left() + 2, rect.top(), rect.right() - 2, rect.top());
    painter->drawLine(rect.left() + 2, rect.bottom(), rect.right() - 2, rect.bottom());
    painter->drawLine(rect.left(), rect.top() + 2, rect.left(), rect.bottom() - 2);
    painter->drawLine(rect.right(), rect.top() + 2, rect.right(), rect.bottom() - 2);
    painter->drawPoint(rect.left() + 1, rect.top() + 1);
    painter->drawPoint(rect.right() - 1, rect.top() + 1);
    painter->drawPoint(rect.left() + 1, rect.bottom() - 1);
    painter->drawPoint(rect.right() - 1, rect.bottom() - 1);
    // Inner top and left bevel: darkened highlight when pressed, faint white otherwise.
    painter->setPen(sunken ? palette.highlight().color().darker(130) : QColor(255, 255, 255, 60));
    painter->drawLine(rect.left() + 2, rect.top() + 1, rect.right() - 2, rect.top() + 1);
    painter->drawLine(rect.left() + 1, rect.top() + 2, rect.left() + 1, rect.bottom() - 2);
    QLinearGradient edge(rect.topLeft(), rect.bottomLeft());
    edge.setColorAt(0, QColor(0, 0, 0, 40));
    edge.setColorAt(1, QColor(255, 255, 255, 60));
    painter->setPen(QPen(QBrush(edge), 1));
    // The outer right and bottom lines lie one pixel outside rect, in a vertical gradient from
    // translucent black to translucent white.
    painter->drawLine(rect.right() + 1, rect.top() + 2, rect.right() + 1, rect.bottom() - 2);
    painter->drawLine(rect.left() + 2, rect.bottom() + 1, rect.right() - 2, rect.bottom() + 1);
    painter->drawPoint(rect.right(), rect.bottom());
    painter->restore();
}
