#pragma once

#include "karaoke/app/round/RoundClock.h"
#include "karaoke/library/Track.h"

#include <QSharedPointer>
#include <QPixmap>
#include <QWidget>

// Artist, title and year of the round's track in the top-left corner. Main thread only.
class StatsWidget : public QWidget {
    Q_OBJECT
public:
    explicit StatsWidget(QWidget *parent = nullptr);

    void setTrack(QSharedPointer<Track> track);
    void setPaused(bool paused);

    ViewClock &clock() { return m_clock; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Draws the rows for the track and the size, unless they are drawn already.
    void preparePicture();

    QSharedPointer<Track> m_track;
    ViewClock m_clock;
    // The rows as drawn for the track and the size, and the width (device pixels) their text
    // takes from the left.
    QPixmap m_picture;
    int m_inkedWidth = 0;
};
