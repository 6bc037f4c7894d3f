#pragma once

#include "editor/PeldProject.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

class WaveformSummary;

// One track's waveform: a 20 px time ruler over one lane per channel with the sample range and,
// below 256 frames per pixel, the RMS band; selection, cursor, play and loop lines on top. Left
// button sets the cursor and selects, middle button pans, the wheel zooms. The rendered picture
// is cached: pure scrolls render only the exposed columns, quick zoom steps at most every 33 ms.
// Main thread only; reads the track and the timeline in place.
class WaveformView : public QWidget {
    Q_OBJECT
public:
    static constexpr int rulerHeight = 20;
    static constexpr qint64 minimumSpan = 16;
    // The mixer addresses a track with 32-bit indices: no view is wider than that.
    static constexpr qint64 maximumSpan = qint64(1) << 31;

    explicit WaveformView(QWidget *parent = nullptr);
    ~WaveformView() override;

    void setTrack(const AudioTrackPtr &track);
    AudioTrackPtr currentTrack() const { return track; }
    void setTimelineState(TimelineState *state);
    TimelineState *timeline() const { return timelineState; }

    // A negative start gives 0 .. max(end - start, 1).
    void setViewRange(qint64 start, qint64 end);
    // The project's length in frames (-1: not known). Zooming out stops at it and the mouse
    // selects and places the cursor within 0..length.
    void setProjectLength(qint64 frames);
    qint64 projectLength() const { return projectFrames; }
    // Scales the span by factor (at least minimumSpan, at most the project or maximumSpan) with
    // the anchor frame staying at the fraction position of the width; a known project keeps a
    // view that zooms out within it.
    void zoomAround(double factor, qint64 anchor, double position);
    qint64 viewStart() const;
    qint64 viewEnd() const;
    qint64 xToFrame(int x) const;
    // Clamped to a range far outside the widget for frames far outside the view.
    int frameToX(qint64 frame) const;

    // Ruler step in seconds for a visible span of that many seconds: at most 30 steps, and none
    // shorter than minimumStep seconds (the room one label needs).
    static double rulerStep(double seconds, double minimumStep = 0.0);
    // Frames of the ruler's ticks over a view range, both ends included when they fall on a step.
    static QList<qint64> rulerFrames(qint64 start, qint64 end, int sampleRate, double minimumStep = 0.0);
    // The shortest step in seconds whose labels do not overlap at the present width and range.
    double labelStep() const;

    // True when the cached picture shows the present track, size and range.
    bool isPictureCurrent() const;
    // Renders the picture for the present range now, as a paint does without the spacing of
    // zoom renders (benchmarks).
    void renderPicture();
    // Renders done so far and the columns the last one drew (tests and benchmarks).
    int renderCount() const { return renders; }
    int lastRenderedColumns() const { return renderedColumns; }

signals:
    void cursorMoved(qint64 sample);
    void selectionChanged(qint64 begin, qint64 end);
    void viewRangeChanged(qint64 begin, qint64 end);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool rangeSet(qint64 start, qint64 end) const { return end > start; }
    qint64 clampToProject(qint64 frame) const;
    QFont rulerFont() const;
    bool canScrollCache() const;
    void render();
    void renderRuler(QImage &picture, double ratio);
    void renderLanes(QImage &picture, int fromColumn, int toColumn);

    AudioTrackPtr track;
    TimelineState *timelineState = nullptr;
    qint64 localViewStart = 0;
    qint64 localViewEnd = 0;
    QPixmap cache;
    const AudioTrack *cacheTrack = nullptr;
    qint64 cacheViewStart = -1;
    qint64 cacheViewEnd = -1;
    qint64 cacheLength = -1;
    int cacheWidth = -1;
    int cacheHeight = -1;
    QTimer rerenderTimer;
    QElapsedTimer renderClock;
    std::shared_ptr<WaveformSummary> summary;
    int dragMode = 0;
    QPoint pressPos;
    qint64 panStartView = 0;
    qint64 projectFrames = -1;
    int renders = 0;
    int renderedColumns = 0;
};
