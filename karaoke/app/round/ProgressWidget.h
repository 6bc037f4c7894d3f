#pragma once

#include "karaoke/app/round/RoundClock.h"
#include "karaoke/library/Track.h"

#include <QPixmap>
#include <QRect>
#include <QSharedPointer>
#include <QSize>
#include <QString>
#include <QWidget>

class QPainter;

// The round's progress bar near the bottom: the part before the song's gap in its own colour,
// the elapsed time on its left and the song's length on its right. The round's frame tick
// (FrameTick) moves the clock and repaints the bar's strip when the fill or the time shown
// changes. Main thread only.
class ProgressWidget : public QWidget {
    Q_OBJECT
public:
    explicit ProgressWidget(QWidget *parent = nullptr);

    void setTrack(QSharedPointer<Track> track);
    void setPaused(bool paused);

    ViewClock &clock() { return m_clock; }
    // The bar and the fill of a time (ms) in widget coordinates.
    QRect barRect() const;
    QRect fillRect(double ms) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // What a paint shows: the fill's end, whether it is still in the intro, the time's text and
    // the size.
    struct Shown {
        int fillRight = 0;
        bool intro = false;
        QString elapsed;
        QSize size;
        bool operator==(const Shown &) const = default;
    };
    Shown shown() const;
    // The bar with its times, the part a change repaints.
    QRect stripRect() const;
    // The boxes of the times beside the bar.
    static constexpr int timeBoxWidth = 150;
    // What stays while the song plays: the bar, the song's and the intro's extent and the
    // song's length; and what moves over it: the fill and the elapsed time.
    void drawBase(QPainter &painter);
    void drawMoving(QPainter &painter);

    // What the base was drawn for: the strip's place, the ratio, the song's length and gap.
    struct BaseKey {
        QRect strip;
        qreal ratio = 0.0;
        qint64 duration = -1;
        double gap = -1.0;
        bool operator==(const BaseKey &) const = default;
    };

    QSharedPointer<Track> m_track;
    Shown m_painted;
    // The strip as last drawn, for `m_painted`.
    QPixmap m_strip;
    QPixmap m_base;
    BaseKey m_baseKey;
    ViewClock m_clock;
};
