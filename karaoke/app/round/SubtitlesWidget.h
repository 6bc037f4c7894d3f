#pragma once

#include "karaoke/app/round/RoundClock.h"
#include "karaoke/library/Track.h"

#include <QList>
#include <QSharedPointer>
#include <QWidget>

#include <utility>

// One line of the lyrics view: its notes, their text, and how far it has faded.
struct SubtitleLine {
    QList<QSharedPointer<Note>> notes;
    QString text;
    bool fading = false;
    float fade = 0.0f;
};

// The lyrics view of a round: the syllables sung so far in large outlined yellow over the video,
// centred in the lower part of the view, a line at a time; a line opens at each line break the
// clock passes, and with three lines or more the oldest fades out over about 100 frames. Paced
// by the round's frame tick (FrameTick), shown or not; the lines' area is repainted only when a
// line changes. Main thread only.
class SubtitlesWidget : public QWidget {
    Q_OBJECT
public:
    explicit SubtitlesWidget(QWidget *parent = nullptr);

    void setTrack(QSharedPointer<Track> track);
    void setPaused(bool paused);
    // Appends an empty line; with maxLines lines or more the first starts fading.
    void addLine();
    // One frame: the clock, the line breaks passed, the current note and the fades.
    void tick();

    ViewClock &clock() { return m_clock; }
    // The lyrics' letter height in pixels for a view of that height.
    static int lyricsPixelSize(int viewHeight);
    // The top of the lines' area, in pixels from the top of a view of that height.
    int linesTop(int viewHeight) const;
    const QList<QSharedPointer<SubtitleLine>> &lines() const { return m_lines; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Where the lines are drawn.
    QRect linesRect() const;
    // What a paint shows: each line's text and fade.
    QList<std::pair<QString, float>> shownLines() const;

    QSharedPointer<Track> m_track;
    QList<std::pair<QString, float>> m_painted;
    ViewClock m_clock;
    QSharedPointer<Note> m_currentNote;
    QList<QSharedPointer<SubtitleLine>> m_lines;
    int m_nextBreak = 0; // first line break of the track the clock has not passed
    int m_maxLines = 3;
};
