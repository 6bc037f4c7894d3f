/*
 * Paints the pause text in white over a dark shadow, inside the area that the placement callback
 * gives for the widget's current size (the whole widget, centred, without one). Each paint asks
 * for the area again, so a resize moves and resizes the text, and the bold font shrinks until the
 * text and its shadow fit.
 */
#include "karaoke/app/round/PausedSign.h"

#include <QFontMetricsF>
#include <QPainter>

#include <utility>

namespace {
// The shadow under the letters, so they read over a bright picture too.
constexpr int shadowOffset = 2;
} // namespace

PausedSign::PausedSign(const QString &text, Placement placement, QWidget *parent)
    : QLabel(text, parent)
    , m_placement(std::move(placement))
{
    // The sign covers the whole view, so mouse events must pass through to the widgets under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QFont PausedSign::fontFor(const QSize &area) const
{
    QFont letters = font();
    letters.setBold(true);
    // Tries each pixel size from 72 down; if none fits, the loop ends with the font left at
    // smallestPixelSize, so the text may overflow a tiny area.
    for (int size = pixelSize; size >= smallestPixelSize; --size) {
        letters.setPixelSize(size);
        const QFontMetricsF metrics(letters);
        if (metrics.height() + shadowOffset <= area.height()
            && metrics.horizontalAdvance(text()) + shadowOffset <= area.width())
            break;
    }
    return letters;
}

void PausedSign::paintEvent(QPaintEvent *)
{
    const Place place = m_placement ? m_placement(size()) : Place{rect(), Qt::AlignCenter};
    const QRect area = place.area.intersected(rect());
    if (area.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(fontFor(area.size()));
    // The area is cut by the shadow offset so that the shadow, drawn shifted by that offset, still
    // stays inside the area.
    const QRect letters = area.adjusted(0, 0, -shadowOffset, -shadowOffset);
    painter.setPen(QColor(0, 0, 0, 160));
    painter.drawText(letters.translated(shadowOffset, shadowOffset), int(place.alignment), text());
    painter.setPen(Qt::white);
    painter.drawText(letters, int(place.alignment), text());
}
