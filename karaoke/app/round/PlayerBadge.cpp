/*
 * Draws one player's card and slides it vertically on each frame tick, toward a resting offset
 * that depends on whether the player was heard. Each tick eases m_currentY toward targetY() and
 * compares a snapshot of everything a paint would show against the one recorded at the last full
 * paint; only a difference asks for a repaint. The text colours blend from the player's colour to
 * the style's flash colour as time passes since the name or hit event. A null player paints
 * nothing and yields an empty snapshot.
 */
#include "karaoke/app/round/PlayerBadge.h"

#include "appkit/Utilities.h"
#include "karaoke/app/drawing/FrameTick.h"
#include "karaoke/app/drawing/GameStyles.h"
#include "karaoke/app/drawing/Painting.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

PlayerBadge::PlayerBadge(QSharedPointer<SessionPlayer> player, QWidget *parent)
    : QWidget(parent), m_player(std::move(player)), m_size(badgeStyle.width, badgeStyle.height)
{
    connect(&FrameTick::shared(), &FrameTick::tick, this, &PlayerBadge::onTimerY);
}

float PlayerBadge::targetY() const
{
    const BadgeStyle &s = badgeStyle;
    // Once heard, the card rests just above the top by two frame widths; before that it is raised
    // by an offset built from the card's height, frames, margins and name font size.
    if (m_player && m_player->heard)
        return -2.0f * s.frameWidth;
    return float(3 * s.frameWidth + 2 * s.textMargin - s.height + s.nameFontSize);
}

void PlayerBadge::onTimerY()
{
    const float target = targetY();
    // Eases by 10% of the remaining distance per tick, e.g. from -40 toward -4 the next value is
    // -36.4; within one pixel it snaps, so the snapshot stops changing and repaints stop.
    if (std::abs(m_currentY - target) >= m_snapDistance)
        m_currentY = (1.0f - m_slideRate) * m_currentY + m_slideRate * target;
    else
        m_currentY = target;
    // Repainted while it slides or a text flashes, or when the record changed: a card at rest
    // does not repaint the video under it at every frame.
    if (isVisible() && shown() != m_painted)
        update();
}

PlayerBadge::Shown PlayerBadge::shown() const
{
    if (!m_player)
        return {};
    // The score colour counts only once heard, so the hit flash cannot cause repaints of a card
    // that does not show the score.
    return {m_currentY,
            m_player->heard,
            m_player->hits,
            m_player->index,
            m_player->name,
            flashColour(m_player->nameFlashMs).rgba(),
            m_player->heard ? flashColour(m_player->lastHitMs).rgba() : 0u,
            size()};
}

QColor PlayerBadge::flashColour(qint64 eventMs) const
{
    const BadgeStyle &s = badgeStyle;
    QColor c = *s.playerColourList.at(std::clamp(m_player ? m_player->index : 0, 0, 3));
    c.setAlpha(255);
    // t runs from 0 at the event to 1 after flashDuration and blends each channel linearly, e.g.
    // halfway gives the midpoint of the two colours.
    const double t = std::clamp(double(roundNow() - eventMs) / double(s.flashDuration), 0.0, 1.0);
    const QColor &f = s.flashColour;
    return QColor::fromRgbF(float(c.redF() * (1 - t) + f.redF() * t), float(c.greenF() * (1 - t) + f.greenF() * t),
                            float(c.blueF() * (1 - t) + f.blueF() * t), float(c.alphaF() * (1 - t) + f.alphaF() * t));
}

void PlayerBadge::paintEvent(QPaintEvent *event)
{
    if (!m_player)
        return;
    // A part of the card shows it as it is now: the next tick asks for the whole.
    if (regionCovers(event->region(), rect()))
        m_painted = shown();
    const BadgeStyle &s = badgeStyle;
    QPainter painter(this);
    setSmoothRenderHints(&painter);
    const QRectF card(s.frameWidth, s.frameWidth + m_currentY, width() - 2 * s.frameWidth, height() - 2 * s.frameWidth);
    QColor c = *s.playerColourList.at(std::clamp(m_player->index, 0, 3));
    c.setAlpha(255);
    painter.setBrush(s.backgroundColour);
    painter.setPen(QPen(c, s.frameWidth));
    painter.drawRoundedRect(card, s.cornerRadius, s.cornerRadius, Qt::AbsoluteSize);

    // The name's baseline sits at the card's bottom inside the frame; the score line goes one
    // score font size plus a margin above it.
    double base = card.height() - 2 * s.frameWidth - s.textMargin;
    painter.setBrush(Qt::NoBrush);
    painter.setFont(s.nameFont);
    painter.setPen(flashColour(m_player->nameFlashMs));
    painter.drawText(QPointF(s.textMargin + card.x(), base + card.y()),
                     QString::number(m_player->index) + QLatin1Char(':') + m_player->name);
    if (m_player->heard) {
        base -= s.scoreFontSize + s.textMargin;
        painter.setFont(s.scoreFont);
        painter.setPen(QPen(flashColour(m_player->lastHitMs), s.frameWidth));
        painter.drawText(QPointF(s.textMargin + card.x(), base + card.y()), QString::number(m_player->hits));
    }
}
