/*
 * Free painting helpers for the views: colour and gradient building, centred outlined or shadowed
 * text, clipping a draw to each rectangle of a paint region, small widget and progress-bar tweaks,
 * time formatting, a row-filled hairline and a frequency-to-note conversion. Each function works
 * only on what it is given; none keeps state between calls, and several leave the painter's pen,
 * brush, font or clipping changed for the caller.
 */
#include "karaoke/app/drawing/Painting.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QRegion>
#include <QSizePolicy>
#include <QWidget>

#include <algorithm>
#include <cmath>

QColor adjustAlpha(const QColor &colour, int delta)
{
    // Only alpha moves by delta; the colour channels are clamped as they are, so alpha 250 with
    // delta 10 gives 255.
    const auto clamp = [](int v) { return std::clamp(v, 0, 255); };
    return QColor(clamp(colour.red()), clamp(colour.green()), clamp(colour.blue()),
                  clamp(colour.alpha() + delta));
}

QRadialGradient makePlayerGradient(const QColor &colour)
{
    // In object bounding mode the centre and radius are fractions of the painted shape's bounding
    // box, so one gradient fills any shape: solid out to a fifth of the radius, then fading to
    // clear.
    QRadialGradient gradient(QPointF(0.5, 0.5), 0.5);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setSpread(QGradient::PadSpread);
    QColor clear = colour;
    clear.setAlpha(0);
    gradient.setColorAt(0.0, colour);
    gradient.setColorAt(0.2, colour);
    gradient.setColorAt(1.0, clear);
    return gradient;
}

void paintRoundedRect(QPainter &painter, const QRectF &rect, qreal xRadius, qreal yRadius)
{
    QPainterPath path;
    path.addRoundedRect(rect, xRadius, yRadius, Qt::AbsoluteSize);
    painter.drawPath(path);
}

void drawOutlinedText(QPainter &painter, const QRectF &rect, const QString &text,
                      const QColor &fillColour, const QColor &outlineColour, float opacity,
                      double outlineWidth)
{
    // Opacity 0.5 gives floor(127.5) = 127; values outside 0..1 are clamped below.
    const int alpha = int(std::floor(opacity * 255.0f));
    QColor fill = fillColour;
    fill.setAlpha(std::clamp(alpha, 0, 255));
    QColor outline = outlineColour;
    outline.setAlpha(std::clamp(alpha, 0, 255));
    painter.setBrush(fill);
    painter.setPen(QPen(outline, outlineWidth));
    QPainterPath path;
    // The path is built with its baseline at the origin; the translation then moves its
    // bounding-box centre onto the rect's centre, and save/restore keeps that translation from
    // leaking while pen and brush stay set.
    path.addText(QPointF(0, 0), painter.font(), text);
    painter.save();
    painter.translate(rect.center() - path.boundingRect().center());
    painter.drawPath(path);
    painter.restore();
}

void drawShadowedText(QPainter &painter, QRect &rect, const QString &text, int pixelSize,
                      const QColor &textColour, const QColor &shadowColour, int flags)
{
    QFont font = painter.font();
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(shadowColour);
    painter.drawText(rect, flags, text);
    // Integer division: pixelSize 30 shifts by 2 px, and anything under 15 gives no visible
    // offset. The caller's rect stays moved.
    const int shift = pixelSize / 15;
    rect.translate(-shift, -shift);
    painter.setPen(textColour);
    painter.drawText(rect, flags, text);
}

void drawInEachRect(QPainter &painter, const QRegion &region, const std::function<void()> &draw)
{
    // A region of one rectangle is already the painter's clip, so the draw runs once without
    // touching clipping.
    if (region.rectCount() <= 1) {
        draw();
        return;
    }
    for (const QRect &part : region) {
        painter.setClipRect(part);
        draw();
    }
    // Clipping is switched off entirely, dropping the event's own clip too.
    painter.setClipping(false);
}

bool regionCovers(const QRegion &region, const QRect &rect)
{
    // What is left of rect after removing the region is empty only when the region holds all of
    // it; an empty rect gives true.
    return QRegion(rect).subtracted(region).isEmpty();
}

void retainSizeWhenHidden(QWidget *widget)
{
    if (!widget)
        return;
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

void colourProgressBar(QWidget *bar, const QColor &colour)
{
    if (!bar)
        return;
    static const QString sheet = QStringLiteral("QProgressBar::chunk {background: %1;}");
    // A default palette with only the highlight set, plus a stylesheet colouring the chunk; the
    // widget's previous palette and stylesheet are replaced.
    QPalette palette;
    palette.setColor(QPalette::All, QPalette::Highlight, colour);
    bar->setPalette(palette);
    bar->setStyleSheet(sheet.arg(colour.name(QColor::HexRgb)));
}

QString formatMinutesSeconds(qint64 ms)
{
    // 125000 ms gives minutes 2 and seconds 5, shown as "2:05".
    const qint64 minutes = ms / 60000;
    const qint64 seconds = (ms % 60000) / 1000;
    return QStringLiteral("%1:%2").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
}

void fillHorizontalHairline(QPainter &painter, qreal y, int x0, int x1, const QColor &colour)
{
    // Pixel centres sit at half rows: the line shares itself between the rows either side of y - 0.5.
    // The antialiased one-pixel line puts seven eighths of a pixel's coverage in each column.
    constexpr qreal kCoverage = 0.875;
    // Example y = 10.25: centre 9.75, top 9, below 0.75, so row 9 gets 0.875 × 0.25 of the alpha
    // and row 10 gets 0.875 × 0.75; y = 10.5 fills only row 10.
    const qreal centre = y - 0.5;
    const qreal top = std::floor(centre);
    const qreal below = centre - top;
    // x1 is exclusive; an empty or reversed span draws nothing.
    const int width = x1 - x0;
    if (width <= 0)
        return;
    QColor shade = colour;
    if (below < 1.0) {
        shade.setAlphaF(float(colour.alphaF() * kCoverage * (1.0 - below)));
        painter.fillRect(QRect(x0, int(top), width, 1), shade);
    }
    if (below > 0.0) {
        shade.setAlphaF(float(colour.alphaF() * kCoverage * below));
        painter.fillRect(QRect(x0, int(top) + 1, width, 1), shade);
    }
}

float frequencyToMidi(float hz)
{
    // 880 Hz is one octave above 440, ratio 1, giving 12 + 69 = 81.
    const float ratio = std::log(hz / 440.0f) / std::log(2.0f);
    return float(12.0 * double(ratio) + 69.0);
}
