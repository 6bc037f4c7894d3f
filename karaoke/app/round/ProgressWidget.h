#pragma once

#include "karaoke/app/round/RoundClock.h"
#include "karaoke/library/Track.h"

#include <QRect>
#include <QSharedPointer>
#include <QTimer>
#include <QWidget>

// The round's progress bar near the bottom: the part before the song's gap in its own colour,
// the elapsed time on its left and the song's length on its right. Repainted by its own 16 ms
// timer while it has a track. Main thread only.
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
    QSharedPointer<Track> m_track;
    ViewClock m_clock;
    QTimer m_frameTimer;
};
