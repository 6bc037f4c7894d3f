#pragma once

#include "karaoke/app/round/SessionPlayer.h"

#include <QColor>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

// One player's card along the top of a round: the index, a colon and the name, and once the
// player was heard the hit count. It slides down when the player is first heard, and each
// text shows the player's colour right after its event, turning white over a second. It moves on
// the round's frame tick (FrameTick) and repaints only while something it shows changes.
// Main thread only.
class PlayerBadge : public QWidget {
    Q_OBJECT
public:
    PlayerBadge(QSharedPointer<SessionPlayer> player, QWidget *parent = nullptr);

    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }

    float currentY() const { return m_currentY; }
    float targetY() const;
    // The text colour for an event at eventMs: the player's colour, white after a second.
    QColor flashColour(qint64 eventMs) const;

public slots:
    void onTimerY();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // What a paint shows.
    struct Shown {
        float y = 0.0f;
        bool heard = false;
        int hits = 0;
        int index = 0;
        QString name;
        QRgb nameColour = 0;
        QRgb scoreColour = 0;
        QSize size;
        bool operator==(const Shown &) const = default;
    };
    Shown shown() const;

    QSharedPointer<SessionPlayer> m_player;
    Shown m_painted;
    float m_currentY = 0.0f;
    float m_slideRate = 0.1f;
    float m_snapDistance = 1.0f;
    QSize m_size;
};
