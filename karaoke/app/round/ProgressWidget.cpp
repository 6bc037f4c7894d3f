#include "karaoke/app/round/ProgressWidget.h"

#include "appkit/Utilities.h"
#include "karaoke/app/drawing/FrameTick.h"
#include "karaoke/app/drawing/GameStyles.h"
#include "karaoke/app/drawing/Painting.h"
#include "karaoke/library/ScopeTimer.h"

#include <QDebug>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

ProgressWidget::ProgressWidget(QWidget *parent) : QWidget(parent)
{
    connect(&FrameTick::shared(), &FrameTick::tick, this, [this] {
        m_clock.advance(m_track.data());
        // Repainted when what it shows changes (a pixel of the fill, a second of the time),
        // and only its strip: not the video under the whole view at every tick.
        if (m_track && isVisible() && shown() != m_painted)
            update(stripRect());
    });
}

void ProgressWidget::setTrack(QSharedPointer<Track> track)
{
    if (track)
        qDebug() << "Setting track" << track->title << "for progress";
    else
        qDebug() << "Setting null track in progress";
    m_track = track;
    m_clock.restart();
    m_strip = QPixmap();
    m_base = QPixmap();
    update();
}

void ProgressWidget::setPaused(bool paused)
{
    m_clock.setPaused(paused, m_track.data());
}

QRect ProgressWidget::barRect() const
{
    const ProgressStyle &s = progressStyle;
    const int w = std::min(width() - 2 * (s.bottomMargin + s.barHeight), s.maxWidthInBars * s.barHeight);
    return QRect((width() - w) / 2, height() - s.bottomMargin - s.barHeight, w, s.barHeight);
}

QRect ProgressWidget::fillRect(double ms) const
{
    const ProgressStyle &s = progressStyle;
    double p = 0.0;
    if (m_track) {
        // A song of unknown length shows the bar full, never 0/0.
        p = m_track->mediaDuration > 0 ? std::min(100.0, ms * 100.0 / double(m_track->mediaDuration)) : 100.0;
    }
    const QRect bar = barRect();
    const int right = bar.x() + s.fillReserve + int((bar.width() - s.fillReserve - s.inset) * p / 100.0);
    return QRect(QPoint(bar.x() + s.inset, bar.y() + s.inset), QPoint(right - 1, bar.bottom() - s.inset));
}

ProgressWidget::Shown ProgressWidget::shown() const
{
    if (!m_track)
        return {};
    const double at = m_clock.shownClock;
    const qint64 elapsed = qint64(m_clock.paused ? m_clock.frozenClock : m_clock.liveClock);
    return {fillRect(at).right(), at <= m_track->gap, formatMinutesSeconds(elapsed), size()};
}

QRect ProgressWidget::stripRect() const
{
    const ProgressStyle &s = progressStyle;
    const int textY = height() + (s.barHeight - overlayStyle.textHeight) / 2 - s.bottomMargin - s.barHeight;
    const QRect bar = barRect();
    const int top = std::min(bar.top(), textY) - overlayStyle.textPixelSize;
    const int bottom = std::max(bar.bottom(), textY + overlayStyle.textHeight) + overlayStyle.textPixelSize;
    // From the left time's box to the right one's, a letter's size to spare.
    const int left = bar.x() - s.barHeight / 4 - timeBoxWidth - overlayStyle.textPixelSize;
    const int right = bar.x() + bar.width() + s.barHeight / 4 + timeBoxWidth + overlayStyle.textPixelSize;
    return QRect(left, top, right - left + 1, bottom - top + 1).intersected(rect());
}

void ProgressWidget::paintEvent(QPaintEvent *event)
{
    if (!m_track)
        return;
    const QRect strip = stripRect();
    // A repaint of the video elsewhere, under another view.
    if (!event->region().intersects(strip))
        return;
    ScopeTimer timer(QStringLiteral("ProgressWidget::paintEvent()"), 3);
    m_clock.advance(m_track.data());
    // The strip is drawn again only when what it shows changed, and only for a repaint of all
    // of it, so that what is on screen is what `m_painted` says (a part shows the strip as it
    // was, and the next tick asks for the whole): every repaint of the video under it shows
    // the picture of it.
    const Shown now = shown();
    const qreal ratio = devicePixelRatioF();
    const bool whole = regionCovers(event->region(), strip);
    const bool sized = !m_strip.isNull() && qFuzzyCompare(m_strip.devicePixelRatio(), ratio)
                       && m_strip.deviceIndependentSize() == QSizeF(strip.size());
    if (!sized || (whole && now != m_painted)) {
        // The bar, the extents and the length are drawn once per song and size; a change
        // copies them and draws the fill and the time over them, in the strip's own pixels.
        const BaseKey key{strip, ratio, m_track->mediaDuration, m_track->gap};
        if (m_base.isNull() || !(m_baseKey == key)) {
            m_base = QPixmap(strip.size() * ratio);
            m_base.setDevicePixelRatio(ratio);
            m_base.fill(Qt::transparent);
            QPainter painter(&m_base);
            painter.translate(-strip.topLeft());
            drawBase(painter);
            m_baseKey = key;
        }
        if (!sized) {
            // Filled once so that it has an alpha channel: the video shows around the bar.
            m_strip = QPixmap(strip.size() * ratio);
            m_strip.setDevicePixelRatio(ratio);
            m_strip.fill(Qt::transparent);
        }
        QPainter painter(&m_strip);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawPixmap(0, 0, m_base);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.translate(-strip.topLeft());
        drawMoving(painter);
        m_painted = now;
    }
    QPainter painter(this);
    painter.drawPixmap(strip.topLeft(), m_strip);
}

namespace {

void roundedBar(QPainter &painter, const QRect &r, const QColor &fill, const QColor &outline)
{
    painter.setBrush(fill);
    painter.setPen(outline);
    const int radius = r.height() / 2;
    paintRoundedRect(painter, r, radius, radius);
}

} // namespace

void ProgressWidget::drawBase(QPainter &painter)
{
    const ProgressStyle &s = progressStyle;
    setSmoothRenderHints(&painter);
    const QRect bar = barRect();
    roundedBar(painter, bar, s.trackColour, s.trackOutlineColour);
    const int darker = s.darkerFactor / 3, darkest = s.darkerFactor / 2;
    roundedBar(painter, fillRect(double(m_track->mediaDuration)), s.trackColour.darker(darker),
               s.trackOutlineColour.darker(darker));
    roundedBar(painter, fillRect(m_track->gap), s.trackColour.darker(darkest), s.trackOutlineColour.darker(darkest));
    const int textY = height() + (s.barHeight - overlayStyle.textHeight) / 2 - s.bottomMargin - s.barHeight;
    QRect right(bar.x() + bar.width() + s.barHeight / 4, textY, timeBoxWidth, overlayStyle.textHeight);
    drawShadowedText(painter, right, formatMinutesSeconds(std::max<qint64>(0, m_track->mediaDuration)),
                     overlayStyle.textPixelSize, overlayStyle.valueColour, overlayStyle.valueShadowColour,
                     overlayStyle.valueAlignment);
}

void ProgressWidget::drawMoving(QPainter &painter)
{
    const ProgressStyle &s = progressStyle;
    setSmoothRenderHints(&painter);
    const QRect bar = barRect();
    const double shown = m_clock.shownClock;
    if (shown <= m_track->gap) {
        roundedBar(painter, fillRect(shown), s.introColour, s.introOutlineColour);
    } else {
        roundedBar(painter, fillRect(shown), s.songColour, s.songOutlineColour);
        roundedBar(painter, fillRect(m_track->gap), s.introColour, s.introOutlineColour);
    }
    const int textY = height() + (s.barHeight - overlayStyle.textHeight) / 2 - s.bottomMargin - s.barHeight;
    QRect left(bar.x() - s.barHeight / 4 - timeBoxWidth, textY, timeBoxWidth, overlayStyle.textHeight);
    const qint64 elapsed = qint64(m_clock.paused ? m_clock.frozenClock : m_clock.liveClock);
    drawShadowedText(painter, left, formatMinutesSeconds(elapsed), overlayStyle.textPixelSize,
                     overlayStyle.valueColour, overlayStyle.valueShadowColour, overlayStyle.labelAlignment);
}
