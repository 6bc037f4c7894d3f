#pragma once

#include "karaoke/app/drawing/FrameRateCounter.h"
#include "karaoke/app/round/RoundClock.h"
#include "karaoke/app/voice/Voicelet.h"
#include "karaoke/library/Track.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QRectF>
#include <QSharedPointer>
#include <QWidget>

#include <utility>
#include <vector>

class QPainter;

// The notes view of a round: the song's notes scrolling past a play line at a quarter of the
// width, note-name grid lines, the current note in red and the players' voice marks. It keeps
// the round's clock, reports the note under the play line and decides whether each voice mark
// hits it. The clock and the current note move with the round's frame tick (FrameTick) and
// with each voice mark, whether the view is shown or not; while shown, each tick repaints only
// the band the notes, grid and marks take, not the whole view over the video. Main thread only.
class NotesWidget : public QWidget {
    Q_OBJECT
public:
    explicit NotesWidget(QWidget *parent = nullptr);

    void setTrack(QSharedPointer<Track> track);
    void setPaused(bool paused);
    // While the clock is before the track's gap, moves it onto the gap. Returns the skip
    // offset (the last one when nothing was skipped).
    qint64 gapSkip();

    // Brings the clock and the current note to now; emits `note` when the note changed.
    void tick();

    const ViewClock &clock() const { return m_clock; }
    ViewClock &clock() { return m_clock; }
    QSharedPointer<Track> track() const { return m_track; }
    QSharedPointer<Note> currentNote() const { return m_currentNote; }
    const QList<QSharedPointer<Voicelet>> &voicelets() const { return m_voicelets; }
    double centerY() const { return m_centerY; }
    // y of a pitch row in the notes' coordinates (before the vertical centring).
    double pitchY(double pitch) const;
    // Row a voice mark of that frequency is drawn on, with the current reference note.
    double markRow(double hz) const;
    // Where the note bars stood in the last frame, in the view's coordinates (freestyle notes,
    // which take the whole height, aside); empty before the first frame or with none in sight.
    QRectF barsRect() const { return m_barsRect; }

signals:
    void voiceHeard(int player, bool hit);
    void note(QSharedPointer<Note> note);

public slots:
    void positionChanged(qint64 ms);
    void voiceletAdded(QSharedPointer<Voicelet> voicelet);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Moves the view to now: the clock, the notes and marks in sight, the vertical centre and
    // where the frame draws.
    void layoutFrame();
    static void drawNote(QPainter &painter, const Note &note, const QRectF &bar, bool current);
    // A note's bar with its word on a transparent picture, the bar `spriteMargin` in.
    static QPixmap noteSprite(const Note &note, QSizeF bar, bool current, qreal ratio);
    // A grid label with its shadow, the shadow's baseline `spriteMargin` + 1 + ascent down.
    static QPixmap labelSprite(const QString &label, qreal ratio);
    // The kept picture of a grid label and its width, made when missing.
    const std::pair<QPixmap, int> &labelFor(const QString &label, qreal ratio);
    // Makes the grid labels of the track's range and the pictures of the notes of its first
    // screen, so that the round's first paint only copies them.
    void prepareSprites();
    static constexpr int spriteMargin = 3;
    QRectF noteRect(const Note &note) const;
    QRectF voiceletRect(const Voicelet &voicelet) const;

    ViewClock m_clock;
    double m_centerY = 0.0;
    // The view's height m_centerY was reckoned at: a resize moves it along with the rows.
    int m_centerHeight = 0;
    double m_playheadFraction = 0.25;
    double m_playheadX = 0.0;
    double m_smoothing = 0.1;
    double m_smoothingTarget = 0.01;
    qint64 m_mediaPosition = 0;
    QSharedPointer<Note> m_referenceNote;
    QSharedPointer<Note> m_currentNote;
    QSharedPointer<Track> m_track;
    QList<QSharedPointer<Note>> m_visibleNotes;
    QList<QSharedPointer<Voicelet>> m_visibleVoicelets;
    QList<QSharedPointer<Voicelet>> m_voicelets;
    int m_visibleLow = 127;
    int m_visibleHigh = 0;
    FrameRateCounter m_frameCounter;
    QRect m_visibleRect;
    QRectF m_barsRect;
    // The beat of the frame laid out last, where it draws, and where the last paint drew.
    double m_frameBeat = 0.0;
    QRect m_frameRect;
    QRect m_paintedRect;
    QPixmap m_markPixmaps[2][4]; // [hit][player]
    // The pictures of the notes in sight, by note index and whether it is the current one.
    QHash<quint64, QPixmap> m_noteSprites;
    // Grid labels: their pictures and their widths, kept from track to track.
    QHash<QString, std::pair<QPixmap, int>> m_labelSprites;
    // The labels of the rows from `m_rowLabelsFrom` on at `m_rowLabelsRatio`, as a paint draws
    // them: found without naming the row's note at every paint.
    std::vector<std::pair<QPixmap, int>> m_rowLabels;
    qint64 m_rowLabelsFrom = 0;
    qreal m_rowLabelsRatio = 0.0;
    const std::pair<QPixmap, int> &rowLabel(qint64 row, qreal ratio);
    // The play line as drawn over the view's height, its left edge `m_playLineX` device pixels in.
    QPixmap m_playLine;
    int m_playLineX = 0;
    double m_playLineAt = -1.0;
};
