#pragma once

#include <QColor>
#include <QRadialGradient>
#include <QRect>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;
class QRegion;
class QWidget;

// Painting helpers shared by the game's views. Main thread only.

// The colour with alpha + delta; every channel clamped to 0..255.
QColor adjustAlpha(const QColor &colour, int delta);
// A soft disc: opaque colour in the middle fading to transparent at the edge of the shape.
QRadialGradient makePlayerGradient(const QColor &colour);
// Draws a rounded rectangle (absolute radii) with the painter's pen and brush.
void paintRoundedRect(QPainter &painter, const QRectF &rect, qreal xRadius, qreal yRadius);
// Text as a filled, outlined path centred in rect, in the painter's font. Leaves the painter's
// pen and brush set to the outline and fill.
void drawOutlinedText(QPainter &painter, const QRectF &rect, const QString &text,
                      const QColor &fillColour, const QColor &outlineColour, float opacity,
                      double outlineWidth);
// Text with a drop shadow: the shadow in rect, the text pixelSize / 15 px up and left of it.
// Moves the caller's rect; the painter keeps the font of that pixel size.
void drawShadowedText(QPainter &painter, QRect &rect, const QString &text, int pixelSize,
                      const QColor &textColour, const QColor &shadowColour, int flags);
// A one-pixel horizontal line at a fractional height, as the antialiased line from (x0, y) to
// (x1, y) covers it, filled as whole rows in the painter's composition mode: one span per row
// instead of a span per pixel.
void fillHorizontalHairline(QPainter &painter, qreal y, int x0, int x1, const QColor &colour);
// In a paint event: calls draw once per rectangle of the event's region (which the painter is
// clipped to already), clipped to that rectangle, and leaves the painter unclipped; once, as it
// is, for a region of one rectangle.
// Within one clip rectangle a large picture is a plain copy on this thread; within a clip of
// several, Qt blends it line by line on its own paint threads and this thread waits for them
// whenever other threads keep them off the processor.
void drawInEachRect(QPainter &painter, const QRegion &region, const std::function<void()> &draw);
// Whether the region holds all of the rectangle (QRegion::contains only asks for an overlap).
bool regionCovers(const QRegion &region, const QRect &rect);
// Hiding the widget keeps its place in the layout.
void retainSizeWhenHidden(QWidget *widget);
// Colours a progress bar's chunk.
void colourProgressBar(QWidget *bar, const QColor &colour);
// "m:ss".
QString formatMinutesSeconds(qint64 ms);
// MIDI note number of a frequency (440 Hz is 69).
float frequencyToMidi(float hz);
