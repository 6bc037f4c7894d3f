/*
 * Draws one track's waveform under a time ruler into a cached pixmap. The selection, cursor, play
 * and loop lines are drawn over it on each paint. The visible range comes from a shared
 * TimelineState when that state holds a non-empty range, otherwise from local fields, and
 * setViewRange writes both. paintEvent re-renders only when a cache key is stale, and it defers
 * zoom renders that come too close together through a single-shot timer. A pure pan shifts the old
 * pixels and redraws only the newly exposed columns. The left button places the cursor and drags a
 * selection, the middle button pans, and the wheel zooms around the pointer.
 */
#include "editor/WaveformView.h"

#include "editor/WaveformDrawing.h"
#include "editor/WaveformSummary.h"

#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QColor waveformBackground(0x1E, 0x1E, 0x1E);
const QColor rulerBackground(0x2D, 0x2D, 0x2D);
const QColor rulerTick(0x64, 0x64, 0x64);
const QColor rulerLabel(0xB4, 0xB4, 0xB4);
const QColor centreColour(60, 60, 60);
const QColor rangeColour(80, 180, 255);
const QColor rmsColour(40, 100, 180);
const QColor selectionColour(0x64, 0x8C, 0xC8, 80);
const QColor cursorColour(0xFF, 0xFF, 0xFF);
const QColor playColour(0xFF, 0x50, 0x50);
const QColor loopColour(0xFF, 0xC8, 0x00);

// Candidate ruler intervals in seconds, smallest first; rulerStep takes the first one that fits.
constexpr double tickSteps[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1,
                                2,     5,     10,    15,   30,   60,   120, 300, 600};
constexpr double maxTicks = 30.0;
constexpr double longStep = 600.0;
// Minimum time between renders of a zoom; faster changes are deferred to the timer.
constexpr int zoomSpacingMs = 33;
constexpr int rerenderDelayMs = 40;
constexpr double labelOffset = 2.0;
constexpr double labelGap = 6.0;

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
qint64 roundHalfAway(double value)
{
    return qint64(value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5));
}

} // namespace

WaveformView::WaveformView(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    rerenderTimer.setSingleShot(true);
    rerenderTimer.setInterval(rerenderDelayMs);
    // The timer only schedules a paint; the deferred render happens inside paintEvent.
    connect(&rerenderTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

WaveformView::~WaveformView() = default;

void WaveformView::setTrack(const AudioTrackPtr &newTrack)
{
    track = newTrack;
    summary = WaveformSummary::forTrack(track);
    // An existing range is kept. Otherwise the view opens on the whole track, or on one sample
    // rate's worth of frames (44100 without a timeline state) when the track is empty or absent.
    if (!rangeSet(viewStart(), viewEnd())) {
        const qint64 length = track ? track->length() : 0;
        const qint64 fallback = timelineState ? timelineState->sampleRate : 44100;
        setViewRange(0, length > 0 ? length : fallback);
    }
    update();
}

void WaveformView::setTimelineState(TimelineState *state)
{
    timelineState = state;
    update();
}

qint64 WaveformView::viewStart() const
{
    // The shared range wins only when it is non-empty; otherwise the view's own range is used.
    if (timelineState && timelineState->viewEnd > timelineState->viewStart)
        return timelineState->viewStart;
    return localViewStart;
}

qint64 WaveformView::viewEnd() const
{
    if (timelineState && timelineState->viewEnd > timelineState->viewStart)
        return timelineState->viewEnd;
    return localViewEnd;
}

void WaveformView::setViewRange(qint64 start, qint64 end)
{
    // A negative start shifts the range right and keeps its span: -100..900 becomes 0..1000. The
    // span is never less than 1.
    if (start < 0) {
        end = std::max<qint64>(end - start, 1);
        start = 0;
    }
    localViewStart = start;
    localViewEnd = end;
    if (timelineState) {
        timelineState->viewStart = start;
        timelineState->viewEnd = end;
        // The shared frames-per-pixel follows the new range; a zero width falls back to 1.0.
        timelineState->samplesPerPixel = width() < 1 ? 1.0 : double(end - start) / width();
    }
    emit viewRangeChanged(start, end);
    // Restarting the timer guarantees one more render after the range stops changing, even if
    // paint deferred it.
    rerenderTimer.start();
    update();
}

void WaveformView::setProjectLength(qint64 frames)
{
    projectFrames = frames;
}

qint64 WaveformView::clampToProject(qint64 frame) const
{
    if (frame < 0)
        return 0;
    // A negative project length means there is no upper limit.
    return projectFrames >= 0 ? std::min(frame, projectFrames) : frame;
}

void WaveformView::zoomAround(double factor, qint64 anchor, double position)
{
    const qint64 span = viewEnd() - viewStart();
    // Zooming out ends with the whole project in view.
    const qint64 widest = projectFrames > 0 ? std::clamp(projectFrames, minimumSpan, maximumSpan) : maximumSpan;
    const double scaled = std::min(double(span) * factor, double(widest));
    const qint64 newSpan = std::clamp<qint64>(qint64(scaled), minimumSpan, widest);
    // position is the fraction of the width where the anchor frame stays. Example: span 1000
    // zoomed by 0.8 gives 800; anchor 5000 at 0.25 gives start 4800.
    qint64 start = anchor - qint64(double(newSpan) * position);
    // Only zooming out is pulled back inside the project; zooming in keeps the anchor exactly
    // where it was.
    if (projectFrames > 0 && factor > 1.0)
        start = std::clamp<qint64>(start, 0, std::max<qint64>(0, projectFrames - newSpan));
    setViewRange(start, start + newSpan);
}

qint64 WaveformView::xToFrame(int x) const
{
    const qint64 start = viewStart();
    if (width() <= 0)
        return start;
    // Multiplying before dividing keeps integer precision: a span of 1000 over 500 pixels maps x =
    // 250 to start + 500.
    return start + (viewEnd() - start) * qint64(x) / width();
}

int WaveformView::frameToX(qint64 frame) const
{
    const qint64 span = viewEnd() - viewStart();
    if (span < 1 || width() < 1)
        return 0;
    // A frame far outside the view would overflow an int: keep it far outside instead.
    const double x = double(width()) * double(frame - viewStart()) / double(span);
    // Pixel positions are limited to plus or minus 16,777,216.
    constexpr double limit = 1 << 24;
    return int(std::clamp(x, -limit, limit));
}

double WaveformView::rulerStep(double seconds, double minimumStep)
{
    // Returns the first step giving at most 30 intervals that is no smaller than minimumStep. A 10
    // s view with no minimum gives 0.5, since 0.2 would give 50 intervals.
    for (double step : tickSteps) {
        if (seconds / step <= maxTicks && step >= minimumStep)
            return step;
    }
    // Very long views: the smallest multiple of ten minutes with at most 30 steps.
    return std::ceil(std::max(seconds / maxTicks, minimumStep) / longStep) * longStep;
}

QFont WaveformView::rulerFont() const
{
    QFont f = font();
    f.setPixelSize(10);
    return f;
}

double WaveformView::labelStep() const
{
    const qint64 start = viewStart();
    const qint64 end = viewEnd();
    if (!timelineState || timelineState->sampleRate <= 0 || !rangeSet(start, end) || width() < 1)
        return 0.0;
    // The label right of its tick with a gap before the next tick; the last label is the widest.
    const QFontMetricsF metrics(rulerFont());
    // The formatted view end is measured as the widest label.
    const double needed = labelOffset + metrics.horizontalAdvance(timelineState->formatTime(end)) + labelGap;
    const double seconds = double(end - start) / timelineState->sampleRate;
    // Pixels needed are converted to seconds: 60 pixels on a 10 s view 600 pixels wide give a
    // minimum step of 1 s.
    return needed * seconds / width();
}

bool WaveformView::isPictureCurrent() const
{
    const double ratio = devicePixelRatioF();
    const QSize pixels(int(std::max(1, width()) * ratio), int(std::max(1, height()) * ratio));
    // The picture is stale if the pixel size, the track, the range, the track length or the widget
    // size differs from when it was rendered.
    return !cache.isNull() && cache.size() == pixels && cacheTrack == track.get()
           && cacheViewStart == viewStart() && cacheViewEnd == viewEnd()
           && cacheLength == (track ? track->length() : 0) && cacheWidth == width() && cacheHeight == height();
}

void WaveformView::renderPicture()
{
    // Renders only a stale picture, and restarts the clock used to space out zoom renders.
    if (!isPictureCurrent()) {
        render();
        renderClock.restart();
    }
}

bool WaveformView::canScrollCache() const
{
    const double ratio = devicePixelRatioF();
    const QSize pixels(int(std::max(1, width()) * ratio), int(std::max(1, height()) * ratio));
    // Everything matches except the start, with the same span: the view has only panned.
    return !cache.isNull() && cache.size() == pixels && cacheWidth == width() && cacheHeight == height()
           && cacheTrack == track.get() && cacheLength == (track ? track->length() : 0)
           && cacheViewEnd - cacheViewStart == viewEnd() - viewStart() && viewStart() != cacheViewStart;
}

void WaveformView::render()
{
    const int w = std::max(1, width());
    const int h = std::max(1, height());
    const double ratio = devicePixelRatioF();
    const int pw = int(w * ratio);
    const int ph = int(h * ratio);
    const qint64 start = viewStart();
    const qint64 end = viewEnd();
    const qint64 span = end - start;

    bool reuse = false;
    qint64 shift = 0;
    if (canScrollCache()) {
        const double fpp = double(span) / pw;
        if (fpp > 0) {
            // The shift is in device pixels. If the start grew by 100 frames at 10 frames per
            // pixel, the shift is -10: the old image moves 10 pixels left and the rightmost 10
            // columns are redrawn.
            shift = roundHalfAway(double(cacheViewStart - start) / fpp);
            // A pan of less than half a pixel leaves the cached picture and its recorded range
            // untouched.
            if (shift == 0)
                return;
            // Old pixels are reused only when some of them still lie on screen.
            reuse = std::llabs(shift) < pw;
        }
    }

    QImage picture(pw, ph, QImage::Format_ARGB32_Premultiplied);
    picture.fill(waveformBackground);
    int fromColumn = 0;
    int toColumn = pw;
    if (reuse) {
        QPainter painter(&picture);
        painter.drawPixmap(int(shift), 0, cache);
        painter.end();
        // A positive shift exposes columns on the left; a negative one exposes them on the right.
        if (shift > 0) {
            toColumn = int(shift);
        } else {
            fromColumn = pw + int(shift);
        }
    }

    // The ruler is always redrawn over the full width, since its ticks move with any pan.
    renderRuler(picture, ratio);
    if (track && !track->channels.isEmpty()) {
        // The summary is brought up to the track's length before the lanes read it.
        if (summary)
            summary->update(*track);
        renderLanes(picture, fromColumn, toColumn);
    }

    cache = QPixmap::fromImage(std::move(picture));
    // The pixmap holds device pixels at ratio 1; paintEvent draws it into the widget's whole
    // rectangle.
    cache.setDevicePixelRatio(1.0);
    cacheTrack = track.get();
    cacheViewStart = start;
    cacheViewEnd = end;
    cacheLength = track ? track->length() : 0;
    cacheWidth = width();
    cacheHeight = height();
    // Counts renders and how many columns the last render drew.
    ++renders;
    renderedColumns = toColumn - fromColumn;
}

void WaveformView::renderRuler(QImage &picture, double ratio)
{
    const int w = std::max(1, width());
    QPainter painter(&picture);
    // Scaling lets the ruler be drawn in widget coordinates onto a device-pixel image.
    painter.scale(ratio, ratio);
    painter.fillRect(QRectF(0, 0, w, rulerHeight), rulerBackground);
    const qint64 start = viewStart();
    const qint64 end = viewEnd();
    if (!timelineState || !rangeSet(start, end))
        return;
    const int rate = timelineState->sampleRate;
    painter.setFont(rulerFont());
    // labelStep sets the minimum tick spacing so adjacent labels do not overlap.
    for (qint64 frame : rulerFrames(start, end, rate, labelStep())) {
        const int x = frameToX(frame);
        painter.setPen(rulerTick);
        painter.drawLine(x, 15, x, 19);
        painter.setPen(rulerLabel);
        painter.drawText(QPointF(x + labelOffset, 13), timelineState->formatTime(frame));
    }
}

QList<qint64> WaveformView::rulerFrames(qint64 start, qint64 end, int sampleRate, double minimumStep)
{
    QList<qint64> frames;
    if (sampleRate <= 0 || end <= start)
        return frames;
    const double step = rulerStep(double(end - start) / sampleRate, minimumStep);
    const double startSeconds = double(start) / sampleRate;
    const double endSeconds = double(end) / sampleRate;
    // Whole step indices, so that long walks do not drift past the ends.
    const qint64 first = qint64(std::ceil(startSeconds / step - 1e-9));
    const qint64 last = qint64(std::floor(endSeconds / step + 1e-9));
    for (qint64 k = first; k <= last; ++k)
        frames.append(qint64(double(sampleRate) * (double(k) * step)));
    return frames;
}

void WaveformView::renderLanes(QImage &picture, int fromColumn, int toColumn)
{
    const double ratio = devicePixelRatioF();
    const int pw = picture.width();
    const int top = int(rulerHeight * ratio);
    const int bottom = int(std::max(1, height()) * ratio);
    const int channels = int(track->channels.size());
    // Channels split the space below the ruler equally; leftover pixels at the bottom stay unused.
    // 101 pixels and 2 channels give 50 each.
    const int laneHeight = (bottom - top) / channels;
    const qint64 start = viewStart();
    const qint64 span = viewEnd() - start;
    if (pw < 1 || bottom <= top || laneHeight < 1 || span < 1)
        return;
    const double fpp = double(span) / pw;

    for (int c = 0; c < channels; ++c) {
        const int laneTop = top + c * laneHeight;
        const int laneBottom = laneTop + laneHeight;
        const double centre = laneTop + laneHeight * 0.5;
        const double half = laneHeight * 0.5;
        // The centre line is drawn only in the columns being redrawn.
        for (int x = fromColumn; x < toColumn; ++x)
            blendPixel(picture, x, int(centre), centreColour.red(), centreColour.green(), centreColour.blue(),
                       1.0f);

        const QList<float> &samples = track->channels[c];
        const qint64 n = samples.size();
        if (n == 0)
            continue;
        const float *data = samples.constData();
        // The summary is used only when each column spans at least one block of 256 frames.
        const bool useSummary = fpp >= WaveformSummary::blockFrames && summary
                                && c < summary->channelCount() && !summary->minima(c).empty();
        auto sampleAt = [&](qint64 i) -> float { return finiteSample(data[i]); };
        // Linear interpolation clamped to the ends: f = 2.25 gives sample 2 plus a quarter of the
        // step to sample 3.
        auto valueAt = [&](double f) -> double {
            if (f <= 0)
                return sampleAt(0);
            if (f >= double(n - 1))
                return sampleAt(n - 1);
            const qint64 i = qint64(std::floor(f));
            const double t = f - double(i);
            return sampleAt(i) + (sampleAt(i + 1) - sampleAt(i)) * t;
        };

        for (int x = fromColumn; x < toColumn; ++x) {
            const double f0 = double(start) + x * fpp;
            const double f1 = double(start) + (x + 1) * fpp;
            double low = 0.0;
            double high = 0.0;
            float rms = 0.0f;
            // Zoomed in past one frame per pixel, the column's extent is the interpolated values
            // at both edges plus any whole samples between them.
            if (fpp < 1.0) {
                const double v0 = valueAt(f0);
                const double v1 = valueAt(f1);
                low = std::min(v0, v1);
                high = std::max(v0, v1);
                const qint64 from = std::max<qint64>(qint64(std::ceil(f0)), 0);
                const qint64 to = std::min<qint64>(qint64(std::floor(f1)), n - 1);
                for (qint64 i = from; i <= to; ++i) {
                    low = std::min(low, double(sampleAt(i)));
                    high = std::max(high, double(sampleAt(i)));
                }
            } else {
                // Zoomed out, the column covers frames [a, b). The summary path reads every block
                // touching that range, so its extremes can reach up to a block beyond the column.
                // Frames 1000..1600 read blocks 3 to 6.
                const qint64 a = std::max<qint64>(qint64(std::floor(f0)), 0);
                const qint64 b = std::min<qint64>(qint64(std::ceil(f1)), n);
                if (a < b) {
                    if (useSummary) {
                        const std::vector<float> &lows = summary->minima(c);
                        const std::vector<float> &highs = summary->maxima(c);
                        const qint64 firstBlock = a / WaveformSummary::blockFrames;
                        const qint64 endBlock = std::min<qint64>(
                            (b + WaveformSummary::blockFrames - 1) / WaveformSummary::blockFrames, qint64(lows.size()));
                        float lo = std::numeric_limits<float>::max();
                        float hi = std::numeric_limits<float>::lowest();
                        for (qint64 k = firstBlock; k < endBlock; ++k) {
                            lo = std::min(lo, lows[size_t(k)]);
                            hi = std::max(hi, highs[size_t(k)]);
                        }
                        // When the summary has no blocks here yet, low and high stay 0.
                        if (firstBlock < endBlock) {
                            low = lo;
                            high = hi;
                        }
                    } else {
                        float lo = sampleAt(a);
                        float hi = sampleAt(a);
                        float squares = 0.0f;
                        for (qint64 i = a; i < b; ++i) {
                            const float s = sampleAt(i);
                            lo = std::min(lo, s);
                            hi = std::max(hi, s);
                            squares += s * s;
                        }
                        low = lo;
                        high = hi;
                        // Only the direct scan computes RMS; the zoomed-in and summary paths leave
                        // it at 0 and draw no RMS bar.
                        rms = std::sqrt(squares / float(b - a));
                    }
                }
            }
            // Image y grows downward, so the maximum sits above the centre.
            double yTop = centre - high * half;
            double yBottom = centre - low * half;
            // A span thinner than one pixel is widened to one pixel around its middle, so silence
            // still shows a line.
            if (yBottom - yTop < 1.0) {
                const double mid = (yTop + yBottom) * 0.5;
                yTop = mid - 0.5;
                yBottom = mid + 0.5;
            }
            drawVerticalSpan(picture, x, rangeColour.red(), rangeColour.green(), rangeColour.blue(), laneTop,
                             laneBottom, yTop, yBottom);
            if (rms > 0.0f)
                drawVerticalSpan(picture, x, rmsColour.red(), rmsColour.green(), rmsColour.blue(), laneTop,
                                 laneBottom, centre - rms * half, centre + rms * half);
        }
    }
}

void WaveformView::paintEvent(QPaintEvent *)
{
    if (!isPictureCurrent()) {
        const bool pureScroll = canScrollCache();
        const double ratio = devicePixelRatioF();
        const QSize pixels(int(std::max(1, width()) * ratio), int(std::max(1, height()) * ratio));
        const bool onlyRangeChanged = !cache.isNull() && cache.size() == pixels && cacheWidth == width()
                                      && cacheHeight == height() && cacheTrack == track.get()
                                      && cacheLength == (track ? track->length() : 0)
                                      && cacheViewEnd > cacheViewStart;
        // A zoom-only change within 33 ms of the last render is deferred to the timer, and the old
        // picture is drawn stretched meanwhile. Pans and every other change render at once.
        if (!pureScroll && onlyRangeChanged && renderClock.isValid() && renderClock.elapsed() < zoomSpacingMs) {
            rerenderTimer.start();
        } else {
            render();
            renderClock.restart();
        }
    }

    QPainter painter(this);
    const int w = width();
    const int h = height();
    if (!cache.isNull())
        painter.drawPixmap(QRect(0, 0, w, h), cache);
    if (!timelineState)
        return;
    const TimelineState &t = *timelineState;
    const QRect lanes(0, rulerHeight, w, h - rulerHeight);
    if (t.hasSelection()) {
        const int x0 = frameToX(t.selectionLow());
        const int x1 = frameToX(t.selectionHigh());
        // The selection is filled only where it overlaps the view, clamped to the edges.
        if (x1 > 0 && x0 < w) {
            const int left = std::clamp(x0, 0, w);
            const int right = std::clamp(x1, 0, w);
            painter.fillRect(QRect(left, lanes.top(), right - left, lanes.height()), selectionColour);
        }
    }
    auto line = [&](qint64 frame, const QPen &pen) {
        const int x = frameToX(frame);
        // Lines outside the view are skipped; frameToX clamps far-off frames to values that fail
        // this test.
        if (x < 0 || x > w - 1)
            return;
        painter.setPen(pen);
        painter.drawLine(x, lanes.top(), x, lanes.bottom());
    };
    line(t.cursor.position, QPen(cursorColour, 1, Qt::SolidLine));
    if (t.playing)
        line(t.play.position, QPen(playColour, 2, Qt::SolidLine));
    // Loop markers appear only for a non-empty loop.
    if (t.loopStart < t.loopEnd) {
        line(t.loopStart, QPen(loopColour, 1, Qt::DashLine));
        line(t.loopEnd, QPen(loopColour, 1, Qt::DashLine));
    }
}

void WaveformView::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // dragMode 1 marks a left-button selection drag, 2 a middle-button pan, and 0 no drag.
        dragMode = 1;
        pressPos = pos;
        // The press moves the cursor and collapses the selection onto the pressed frame.
        const qint64 frame = clampToProject(xToFrame(pos.x()));
        if (timelineState) {
            timelineState->cursor.position = frame;
            timelineState->selectionStart = frame;
            timelineState->selectionEnd = frame;
        }
        emit cursorMoved(frame);
        update();
    } else if (event->button() == Qt::MiddleButton) {
        dragMode = 2;
        pressPos = pos;
        panStartView = viewStart();
        setCursor(Qt::ClosedHandCursor);
    }
    QWidget::mousePressEvent(event);
}

void WaveformView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (dragMode == 2) {
        const qint64 span = viewEnd() - viewStart();
        const double framesPerPixel = width() < 1 ? 1.0 : double(span) / width();
        // The pan is measured from the press, not step by step: a 50-pixel drag right at 100
        // frames per pixel moves the start 5000 frames earlier.
        const qint64 start = panStartView - qint64(double(pos.x() - pressPos.x()) * framesPerPixel);
        setViewRange(start, start + span);
    } else if (dragMode == 1 && timelineState) {
        // Dragged past either edge, the selection ends at the project's edge.
        timelineState->selectionEnd = clampToProject(xToFrame(pos.x()));
        if (timelineState->hasSelection())
            emit selectionChanged(timelineState->selectionLow(), timelineState->selectionHigh());
        else
            emit selectionChanged(0, 0);
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void WaveformView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (dragMode == 2) {
        setCursor(Qt::ArrowCursor);
    } else if (dragMode == 1 && timelineState && std::abs(pos.x() - pressPos.x()) < 3) {
        timelineState->selectionStart = -1;
        timelineState->selectionEnd = -1;
        emit selectionChanged(-1, -1);
        update();
    }
    dragMode = 0;
    QWidget::mouseReleaseEvent(event);
}

void WaveformView::wheelEvent(QWheelEvent *event)
{
    // One wheel notch of 120 gives 0.8 (zoom in) scrolling up and 1.25 scrolling down.
    const double factor = std::pow(0.8, event->angleDelta().y() / 120.0);
    const double x = event->position().x();
    // The frame under the pointer stays under the pointer.
    zoomAround(factor, xToFrame(int(x)), width() < 1 ? 0.5 : x / width());
    event->accept();
}

void WaveformView::resizeEvent(QResizeEvent *event)
{
    // Keeps the shared frames-per-pixel consistent with the new width.
    if (timelineState && timelineState->viewEnd > timelineState->viewStart && width() > 0)
        timelineState->samplesPerPixel = double(timelineState->viewEnd - timelineState->viewStart) / width();
    QWidget::resizeEvent(event);
}
