/*
 * Qt Test checks of the waveform view, the track header and the stereo separation strip at one
 * device pixel ratio. runViewChecks sets QT_SCALE_FACTOR before the application exists, and init
 * makes each test confirm that ratio. ViewFixture builds a one-track project and a shown
 * WaveformView. Tests grab the rendered picture and compare pixels, at rows and columns derived
 * from the ruler height, lane layout and ratio, with the colours in viewcheck. Other checks call
 * the view's static helpers and drawing primitives directly, or drive mouse, wheel and keys and
 * watch signals with QSignalSpy.
 */
#pragma once

// Checks of the editor's drawing widgets, run once per device pixel ratio (each ratio is its own
// test program, since the ratio is fixed when the application starts).

#include "editor/PeldProject.h"
#include "editor/PeldResources.h"
#include "editor/StereoSeparationWidget.h"
#include "editor/TrackHeaderWidget.h"
#include "editor/WaveformDrawing.h"
#include "editor/WaveformView.h"
#include "media/ProcessExit.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>
#include <memory>

namespace viewcheck {

// The exact colours the view is expected to paint. Comparisons mask alpha off, so a palette change
// in the view must be made here too.
const QRgb background = qRgb(0x1E, 0x1E, 0x1E);
const QRgb rulerBackground = qRgb(0x2D, 0x2D, 0x2D);
const QRgb rulerTick = qRgb(0x64, 0x64, 0x64);
const QRgb centreLine = qRgb(60, 60, 60);
const QRgb range = qRgb(80, 180, 255);
const QRgb rms = qRgb(40, 100, 180);
const QRgb cursorLine = qRgb(255, 255, 255);
const QRgb playLine = qRgb(255, 80, 80);
const QRgb loopLine = qRgb(255, 200, 0);

// QCOMPARE on this text prints both colours readably when pixels differ, and alpha takes no part
// in the comparison.
inline QString rgbText(QRgb c)
{
    return QStringLiteral("(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// A shown waveform view of one track over the project's timeline, 400 x 120 logical pixels.
struct ViewFixture {
    // All fixtures run at 44100 frames per second, so 22050 below is half a second and 11025 a
    // quarter.
    PeldProjectPtr project = createProject(44100);
    AudioTrackPtr track;
    std::unique_ptr<WaveformView> view = std::make_unique<WaveformView>();

    ViewFixture(int channels, qint64 start, qint64 end, int width = 400, int height = 120)
    {
        // The new track's channel lists are replaced directly by tests that need samples.
        track = project->addTrack(QString(), channels);
        // The cursor line is checked on its own; elsewhere it stays out of sight.
        project->timeline.cursor.position = -1000000000;
        // The size is in logical pixels. The grabbed picture is this times the ratio: 400 wide at
        // ratio 1.5 gives 600.
        view->resize(width, height);
        // The view reads cursor, play, loop and selection markers from this timeline. setViewRange
        // also writes timeline.viewStart and viewEnd, which emptyTrack and wheelZoom check.
        view->setTimelineState(&project->timeline);
        view->setTrack(track);
        view->setViewRange(start, end);
    }
    bool show()
    {
        view->show();
        // False when the window is not exposed in time; callers QVERIFY it.
        return QTest::qWaitForWindowExposed(view.get());
    }
    // The picture for the present range, once the view has rendered it.
    QImage grab()
    {
        // update() schedules a render; isPictureCurrent turns true once the picture matches the
        // present range. A timeout gives a null image, which callers reject.
        view->update();
        if (!QTest::qWaitFor([this] { return view->isPictureCurrent(); }, 10000))
            return {};
        // Converted to RGB32 so that pixel() values and whole-image comparisons do not depend on
        // the grab's format.
        return view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    double ratio() const { return view->devicePixelRatioF(); }
    // Truncated, so a fractional ratio rounds the picture width down.
    int pictureWidth() const { return int(view->width() * ratio()); }
    int laneTop(int channel) const
    {
        // Lanes are stacked under the ruler, each laneHeight picture rows tall, starting at the
        // truncated scaled ruler height.
        return int(WaveformView::rulerHeight * ratio()) + channel * laneHeight();
    }
    int laneHeight() const
    {
        const int top = int(WaveformView::rulerHeight * ratio());
        const int bottom = int(view->height() * ratio());
        // Integer division: rows left over at the bottom belong to no lane.
        return (bottom - top) / int(track->channels.size());
    }
    // A fractional row. Callers floor it to find the pixel that holds the centre line.
    double centre(int channel) const { return laneTop(channel) + laneHeight() * 0.5; }
    double half() const { return laneHeight() * 0.5; }
};

inline QList<float> sineSamples(qint64 frames, int period, float amplitude)
{
    QList<float> s(frames);
    for (qint64 i = 0; i < frames; ++i)
        s[i] = amplitude * float(std::sin(2.0 * M_PI * double(i % period) / period));
    return s;
}

// Columns of the image in x0..x1 (clipped) that hold the colour at some row of rows y0..y1.
inline bool colourInBox(const QImage &image, QRgb colour, int x0, int x1, int y0, int y1)
{
    // Both ranges are inclusive and clipped to the image. The search returns at the first matching
    // pixel.
    for (int x = std::max(0, x0); x <= std::min(image.width() - 1, x1); ++x)
        for (int y = std::max(0, y0); y <= std::min(image.height() - 1, y1); ++y)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                return true;
    return false;
}

inline void wheel(QWidget *widget, const QPoint &pos, int delta)
{
    // angleDelta (0, delta), where 120 is one wheel notch and a negative value turns the other
    // way. The global position comes from the widget's mapping.
    QWheelEvent event(QPointF(pos), QPointF(widget->mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers at once, so the view's range has changed when this returns.
    QApplication::sendEvent(widget, &event);
}

} // namespace viewcheck

class ViewChecks : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // init runs before each test. Every pixel position below assumes this ratio, so a
        // different one would fail all the checks in confusing ways.
        QVERIFY2(qFuzzyCompare(qApp->devicePixelRatio(), expectedRatio()),
                 qPrintable(QString::number(qApp->devicePixelRatio())));
    }

    void drawingPrimitives_data()
    {
        // drawVerticalSpan paints white into column 1 of a 3 x 6 black image from y0 to y1,
        // clipped to clipTop..clipBottom. expected is the green value of each row.
        QTest::addColumn<double>("y0");
        QTest::addColumn<double>("y1");
        QTest::addColumn<int>("clipTop");
        QTest::addColumn<int>("clipBottom");
        QTest::addColumn<QList<int>>("expected"); // rows 0..5 after white over black
        QTest::newRow("whole rows") << 1.0 << 3.0 << 0 << 6 << QList<int>{0, 255, 255, 0, 0, 0};
        // Coverage per row: row 1 gets 0.75 (255 · 0.75 → 191), row 2 is whole, row 3 gets 0.5 (→
        // 127).
        QTest::newRow("fractional ends") << 1.25 << 3.5 << 0 << 6 << QList<int>{0, 191, 255, 127, 0, 0};
        // Ends given high to low draw the same span.
        QTest::newRow("reversed") << 3.5 << 1.25 << 0 << 6 << QList<int>{0, 191, 255, 127, 0, 0};
        // The span covers the whole image, but the clip keeps rows 2 to 4. Row 5 stays black, so
        // clipBottom is exclusive.
        QTest::newRow("clipped") << -4.0 << 10.0 << 2 << 5 << QList<int>{0, 0, 255, 255, 255, 0};
        // A quarter row inside row 2 gives 255 · 0.25 → 63.
        QTest::newRow("thin") << 2.25 << 2.5 << 0 << 6 << QList<int>{0, 0, 63, 0, 0, 0};
        // The only row in the span is row 5, which the exclusive clip bottom removes, so nothing
        // is drawn.
        QTest::newRow("outside clip") << 5.0 << 9.0 << 2 << 5 << QList<int>{0, 0, 0, 0, 0, 0};
    }
    void drawingPrimitives()
    {
        QFETCH(double, y0);
        QFETCH(double, y1);
        QFETCH(int, clipTop);
        QFETCH(int, clipBottom);
        QFETCH(QList<int>, expected);
        QImage image(3, 6, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        drawVerticalSpan(image, 1, 255, 255, 255, clipTop, clipBottom, y0, y1);
        for (int y = 0; y < 6; ++y) {
            // White over black sets every colour channel alike, so green stands for them. The
            // columns beside the span stay untouched and alpha stays opaque.
            QCOMPARE(qGreen(image.pixel(1, y)), expected[y]);
            QCOMPARE(qGreen(image.pixel(0, y)), 0);
            QCOMPARE(qGreen(image.pixel(2, y)), 0);
            QCOMPARE(qAlpha(image.pixel(1, y)), 255);
        }
        // Nothing happens outside the image or without coverage; coverage above 1 counts as 1.
        blendPixel(image, -1, 0, 255, 255, 255, 1.0f);
        blendPixel(image, 0, 6, 255, 255, 255, 1.0f);
        blendPixel(image, 0, 0, 255, 255, 255, 0.0f);
        QCOMPARE(image.pixel(0, 0), qRgb(0, 0, 0));
        // Coverage 4 counts as 1, so the pixel becomes exactly the given colour.
        blendPixel(image, 0, 0, 200, 100, 50, 4.0f);
        QCOMPARE(image.pixel(0, 0), qRgb(200, 100, 50));
    }

    // An empty two-channel track: ruler and lane backgrounds and the two centre rows only.
    void emptyTrack()
    {
        // Two channels over one second of an empty track.
        viewcheck::ViewFixture f(2, 0, 44100);
        QVERIFY(f.show());
        const QImage image = f.grab();
        QVERIFY(!image.isNull());
        QCOMPARE(image.width(), f.pictureWidth());
        // Logical row 1 lies inside the ruler at any ratio.
        const int rulerRow = int(1 * f.ratio());
        for (int x = 0; x < image.width(); ++x) {
            QCOMPARE(viewcheck::rgbText(image.pixel(x, rulerRow)), viewcheck::rgbText(viewcheck::rulerBackground));
            for (int c = 0; c < 2; ++c) {
                const int centreRow = int(f.centre(c));
                QCOMPARE(viewcheck::rgbText(image.pixel(x, centreRow)), viewcheck::rgbText(viewcheck::centreLine));
                // Rows one inside each lane edge and two rows off the centre line must show the
                // plain lane background.
                for (int y : {f.laneTop(c) + 1, centreRow - 2, centreRow + 2, f.laneTop(c) + f.laneHeight() - 1})
                    QCOMPARE(viewcheck::rgbText(image.pixel(x, y)), viewcheck::rgbText(viewcheck::background));
            }
        }
        // The view's range is mirrored into the project's timeline.
        QCOMPARE(f.project->timeline.viewStart, 0);
        QCOMPARE(f.project->timeline.viewEnd, 44100);
    }

    void sineFillsRange_data()
    {
        // At 100 frames per pixel the view draws an RMS band. At 300 it draws from block
        // summaries, and the band is expected to be absent.
        QTest::addColumn<int>("framesPerPixel");
        QTest::addColumn<bool>("rmsBand");
        QTest::newRow("100 frames per pixel") << 100 << true;
        QTest::newRow("300 frames per pixel, block summaries") << 300 << false;
    }
    // A fast sine of amplitude 0.5 fills centre +- h/2; the RMS band shows only below 256.
    void sineFillsRange()
    {
        QFETCH(int, framesPerPixel);
        QFETCH(bool, rmsBand);
        // The range is set again below, once the picture width, and so the span, is known.
        viewcheck::ViewFixture f(1, 0, 1);
        // Frames for the whole picture: 100 per pixel over 400 picture pixels is 40000, or 60000
        // at ratio 1.5.
        const qint64 span = qint64(framesPerPixel) * f.pictureWidth();
        // A period of 8 frames puts ±0.5 peaks in every pixel's frames. The extra 1000 frames give
        // the last columns samples past the span.
        f.track->channels[0] = viewcheck::sineSamples(span + 1000, 8, 0.5f);
        f.view->setViewRange(0, span);
        QVERIFY(f.show());
        const QImage image = f.grab();
        QVERIFY(!image.isNull());
        const double centre = f.centre(0);
        const double h = f.half();
        // RMS of a sine of amplitude 0.5, about 0.354. Rows at ±0.45 lie outside it, and a row at
        // half of it lies inside.
        const double bandRms = 0.5 / std::sqrt(2.0);
        for (int x = 0; x < image.width(); ++x) {
            // Rows inside the sample range: range colour outside the RMS band.
            for (double level : {0.45, -0.45}) {
                // Positive levels lie above the centre, because rows grow downward.
                const int y = int(std::floor(centre - level * h));
                QCOMPARE(viewcheck::rgbText(image.pixel(x, y)), viewcheck::rgbText(viewcheck::range));
            }
            const int inner = int(std::floor(centre - 0.5 * bandRms * h));
            QCOMPARE(viewcheck::rgbText(image.pixel(x, inner)),
                     viewcheck::rgbText(rmsBand ? viewcheck::rms : viewcheck::range));
            // Beyond the amplitude: background.
            for (double level : {0.5, -0.5}) {
                // The row of the peak moved 2 rows outward, so it lies beyond the drawn range.
                const int y = int(std::floor(centre - level * h)) + (level > 0 ? -2 : 2);
                QCOMPARE(viewcheck::rgbText(image.pixel(x, y)), viewcheck::rgbText(viewcheck::background));
            }
        }
    }

    // At half a frame per pixel the columns follow the straight line between samples.
    void interpolatesBetweenSamples()
    {
        viewcheck::ViewFixture f(1, 0, 1);
        // Samples alternate +0.6 and -0.6 from frame to frame.
        QList<float> samples(4000);
        for (int i = 0; i < samples.size(); ++i)
            samples[i] = i % 2 == 0 ? 0.6f : -0.6f;
        f.track->channels[0] = samples;
        // Half the picture width in frames, so each frame spans two picture columns: 400 columns
        // cover 200 frames.
        const qint64 span = f.pictureWidth() / 2;
        f.view->setViewRange(0, span);
        QVERIFY(f.show());
        const QImage image = f.grab();
        QVERIFY(!image.isNull());
        const double centre = f.centre(0);
        const double h = f.half();
        for (int x = 0; x < image.width(); ++x) {
            // Each column runs from a sample's level to the midpoint 0 of its neighbour.
            const int sample = x % 2 == 0 ? x / 2 : x / 2 + 1;
            // Column 3 takes sample 2 and column 4 also sample 2, so each sample owns one even
            // column and the odd column before it.
            const double level = samples[sample];
            // Three tenths of the level is half-way between the sample and its neighbour's
            // midpoint 0, so it lies on the drawn line. The mirrored row lies beyond 0, on the far
            // side, and must be background.
            const int inside = int(std::floor(centre - 0.3 * level * h));
            QCOMPARE(viewcheck::rgbText(image.pixel(x, inside)), viewcheck::rgbText(viewcheck::range));
            const int opposite = int(std::floor(centre + 0.3 * level * h));
            QCOMPARE(viewcheck::rgbText(image.pixel(x, opposite)), viewcheck::rgbText(viewcheck::background));
        }
    }

    // Cursor, play and loop lines where frameToX puts them; none for markers far outside.
    void overlayLines()
    {
        viewcheck::ViewFixture f(1, 0, 44100);
        TimelineState &t = f.project->timeline;
        // Inside the one-second view: cursor at a quarter, play at half, loop from 5000 to 30000
        // frames.
        t.cursor.position = 11025;
        t.play.position = 22050;
        // The play line is drawn only while playing. It is cleared below to check that it
        // disappears.
        t.playing = true;
        t.loopStart = 5000;
        t.loopEnd = 30000;
        QVERIFY(f.show());
        QImage image = f.grab();
        QVERIFY(!image.isNull());
        // frameToX returns logical pixels. The truncated ratio converts them to picture columns.
        const int r = int(f.ratio());
        const int y0 = f.laneTop(0) + 2;
        const int y1 = f.laneTop(0) + f.laneHeight() - 2;
        auto near = [&](qint64 frame, QRgb colour) {
            const int x = f.view->frameToX(frame) * r;
            // A ±2 logical pixel box allows for rounding of the line's column.
            return viewcheck::colourInBox(image, colour, x - 2 * r, x + 2 * r, y0, y1);
        };
        QVERIFY(near(11025, viewcheck::cursorLine));
        QVERIFY(near(22050, viewcheck::playLine));
        QVERIFY(near(5000, viewcheck::loopLine));
        QVERIFY(near(30000, viewcheck::loopLine));
        // Each colour only there.
        QVERIFY(!viewcheck::colourInBox(image, viewcheck::cursorLine, f.view->frameToX(11025) * r + 3 * r,
                                        image.width(), y0, y1));
        t.playing = false;
        image = f.grab();
        QVERIFY(!near(22050, viewcheck::playLine));

        // A 16-frame view with every marker 10^8 frames away.
        f.view->setViewRange(1000, 1016);
        // Every marker lies 10^8 frames outside a 16-frame view. None may be drawn, and frameToX
        // must still place them off the widget on the correct side.
        t.cursor.position = 1016 + 100000000;
        t.play.position = 1000 - 100000000;
        t.playing = true;
        t.loopStart = -100000000;
        t.loopEnd = 1016 + 100000000;
        t.selectionStart = 1016 + 100000000;
        t.selectionEnd = 1016 + 200000000;
        image = f.grab();
        QVERIFY(!image.isNull());
        for (QRgb colour : {viewcheck::cursorLine, viewcheck::playLine, viewcheck::loopLine})
            QVERIFY(!viewcheck::colourInBox(image, colour, 0, image.width() - 1, y0, y1));
        QVERIFY(f.view->frameToX(t.cursor.position) > f.view->width());
        QVERIFY(f.view->frameToX(t.play.position) < 0);
    }

    void rulerSteps_data()
    {
        // Ruler step in seconds for a view length: 10 s gives 0.5 s (20 steps), 5 h gives 600 s
        // (30), and just over 5 h goes up to 1200 s.
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("step");
        QTest::newRow("10 s") << 10.0 << 0.5;
        QTest::newRow("30 ms") << 0.03 << 0.001;
        QTest::newRow("1 h") << 3600.0 << 120.0;
        QTest::newRow("5 h") << 18000.0 << 600.0;
        QTest::newRow("just over 5 h") << 18001.0 << 1200.0;
        QTest::newRow("10 h") << 36000.0 << 1200.0;
        QTest::newRow("13.5 h") << 48695.0 << 1800.0;
    }
    void rulerSteps()
    {
        QFETCH(double, seconds);
        QFETCH(double, step);
        QCOMPARE(WaveformView::rulerStep(seconds), step);
        const qint64 frames = qint64(seconds * 44100);
        const QList<qint64> ticks = WaveformView::rulerFrames(0, frames, 44100);
        // At most 31 ticks and at least 2, the first at frame 0.
        QVERIFY(ticks.size() <= 31);
        QVERIFY(ticks.size() >= 2);
        QCOMPARE(ticks.first(), 0);
    }

    // Ten seconds: ticks every 0.5 s with both ends, drawn with their labels.
    void rulerTenSeconds()
    {
        // Ten seconds in 0.5 s steps of 22050 frames gives 21 ticks, both ends included.
        const QList<qint64> ticks = WaveformView::rulerFrames(0, 441000, 44100);
        QCOMPARE(ticks.size(), 21);
        for (int k = 0; k < ticks.size(); ++k)
            QCOMPARE(ticks[k], qint64(k) * 22050);
        // A range starting 441 frames (10 ms) in begins at the next multiple of the step, not at
        // 0.
        QCOMPARE(WaveformView::rulerFrames(441, 441000 + 441, 44100).first(), 22050);

        // Drawn 400 px wide, the ticks are as far apart as their labels need.
        viewcheck::ViewFixture f(1, 0, 441000);
        QVERIFY(f.show());
        const QImage image = f.grab();
        QVERIFY(!image.isNull());
        const int r = int(f.ratio());
        // With the view's label step the ticks thin out to fewer than the 21 unlabelled ones.
        const QList<qint64> drawn = WaveformView::rulerFrames(0, 441000, 44100, f.view->labelStep());
        QVERIFY(drawn.size() >= 4);
        QVERIFY(drawn.size() < ticks.size());
        // Checks the second, middle and next-to-last ticks.
        for (qint64 frame : {drawn[1], drawn[drawn.size() / 2], drawn[drawn.size() - 2]}) {
            const int x = f.view->frameToX(frame);
            // Tick pixels lie on logical rows 16 to 18 of the ruler. The label is looked for 2 to
            // 30 px to the right, rows 4 to 12.
            QVERIFY(viewcheck::colourInBox(image, viewcheck::rulerTick, x * r, x * r + r - 1, 16 * r, 18 * r));
            // The label beside the tick.
            bool text = false;
            for (int px = (x + 2) * r; px < (x + 30) * r && !text; ++px)
                for (int py = 4 * r; py < 13 * r && !text; ++py)
                    text = (image.pixel(px, py) & 0xFFFFFF) != (viewcheck::rulerBackground & 0xFFFFFF);
            QVERIFY2(text, qPrintable(QString::number(frame)));
        }
    }

    void rulerLabelsApart_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<qint64>("frames");
        // Widths from 200 to 1200 px and spans from 30 ms to 120 hours.
        QTest::newRow("1200 px, 10 s") << 1200 << qint64(441000);
        QTest::newRow("400 px, 10 s") << 400 << qint64(441000);
        QTest::newRow("300 px, 1 s") << 300 << qint64(44100);
        QTest::newRow("1000 px, 30 ms") << 1000 << qint64(1323);
        QTest::newRow("800 px, 1 h") << 800 << qint64(44100) * 3600;
        QTest::newRow("1000 px, 120 h") << 1000 << qint64(44100) * 3600 * 120;
        QTest::newRow("200 px, 10 s") << 200 << qint64(441000);
    }
    // Ticks found on the drawn ruler lie at least one label (measured here) apart.
    void rulerLabelsApart()
    {
        QFETCH(int, width);
        QFETCH(qint64, frames);
        viewcheck::ViewFixture f(1, 0, frames, width);
        QVERIFY(f.show());
        const QImage image = f.grab();
        QVERIFY(!image.isNull());
        const double r = f.ratio();
        // Logical row 17 crosses the ticks. The first column of each run of tick colour counts as
        // one tick, stored in logical pixels.
        const int row = int(17 * r);
        QList<double> ticks;
        bool inTick = false;
        for (int x = 0; x < image.width(); ++x) {
            const bool tick = (image.pixel(x, row) & 0xFFFFFF) == (viewcheck::rulerTick & 0xFFFFFF);
            if (tick && !inTick)
                ticks.append(x / r);
            inTick = tick;
        }
        QVERIFY2(ticks.size() >= 2, qPrintable(QString::number(ticks.size())));
        QFont font = f.view->font();
        // Labels are measured at 10 px with the text of the view's end time, and ticks must lie at
        // least that plus 2 px apart.
        font.setPixelSize(10);
        const double label = QFontMetricsF(font).horizontalAdvance(f.project->timeline.formatTime(frames));
        for (int i = 1; i < ticks.size(); ++i)
            QVERIFY2(ticks[i] - ticks[i - 1] >= label + 2,
                     qPrintable(QStringLiteral("ticks at %1 and %2, labels %3 wide")
                                    .arg(ticks[i - 1])
                                    .arg(ticks[i])
                                    .arg(label)));
    }

    // A 10 px scroll renders 10 px of columns and gives a fresh render's pixels; less than half
    // a picture pixel renders nothing.
    void scrollReusesPicture()
    {
        viewcheck::ViewFixture f(2, 0, 1);
        // 160 frames per logical pixel over 400 px.
        const qint64 span = 400 * 160;
        for (int c = 0; c < 2; ++c) {
            QList<float> s(400000);
            for (int i = 0; i < s.size(); ++i)
                s[i] = float(0.4 * std::sin(i * 0.001 * (c + 1)) + 0.3 * std::sin(i * 0.37));
            f.track->channels[c] = s;
        }
        f.view->setViewRange(100000, 100000 + span);
        QVERIFY(f.show());
        QVERIFY(!f.grab().isNull());
        const int before = f.view->renderCount();

        // Ten logical pixels are 1600 frames. Moving the range back by that much scrolls the
        // picture right.
        const qint64 tenPixels = 10 * span / 400;
        f.view->setViewRange(100000 - tenPixels, 100000 - tenPixels + span);
        const QImage scrolled = f.grab();
        QVERIFY(!scrolled.isNull());
        // A single render, and it covers just the 10 · ratio new columns.
        QCOMPARE(f.view->renderCount(), before + 1);
        QCOMPARE(f.view->lastRenderedColumns(), int(10 * f.ratio()));

        // A second view renders the same range from scratch. The scrolled picture must equal it
        // pixel for pixel.
        viewcheck::ViewFixture fresh(2, 0, 1);
        fresh.track->channels = f.track->channels;
        fresh.view->setViewRange(100000 - tenPixels, 100000 - tenPixels + span);
        QVERIFY(fresh.show());
        const QImage full = fresh.grab();
        QCOMPARE(fresh.view->lastRenderedColumns(), fresh.pictureWidth());
        QCOMPARE(scrolled, full);

        // The other way round as well.
        f.view->setViewRange(100000, 100000 + span);
        QVERIFY(!f.grab().isNull());
        QCOMPARE(f.view->lastRenderedColumns(), int(10 * f.ratio()));

        const int rendered = f.view->renderCount();
        const QImage still = f.grab();
        // At ratio 1 that is 160 frames per picture pixel. The shift of 4/10 of it, 64 frames,
        // stays under half a picture pixel.
        const qint64 framesPerPicturePixel = span / f.pictureWidth();
        f.view->setViewRange(100000 + framesPerPicturePixel * 4 / 10, 100000 + framesPerPicturePixel * 4 / 10 + span);
        // repaint() paints at once, so any render it causes is already counted.
        f.view->repaint();
        QCOMPARE(f.view->renderCount(), rendered);
        // Grabbed directly, without waiting for a render, and equal to the picture before the
        // shift.
        QCOMPARE(f.view->grab().toImage().convertToFormat(QImage::Format_RGB32), still);
    }

    void viewRangeNormalised()
    {
        WaveformView view;
        view.resize(400, 100);
        QSignalSpy spy(&view, &WaveformView::viewRangeChanged);
        // A range starting at -100 shifts to 0..1000, keeping its 1000-frame span. One signal
        // carries the normalised ends.
        view.setViewRange(-100, 900);
        QCOMPARE(view.viewStart(), 0);
        QCOMPARE(view.viewEnd(), 1000);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.last().at(0).toLongLong(), 0);
        QCOMPARE(spy.last().at(1).toLongLong(), 1000);
        // An empty range before 0 becomes 0..1, at least one frame long, and any x maps into it.
        view.setViewRange(-500, -500);
        QCOMPARE(view.viewEnd(), 1);
        QCOMPARE(view.xToFrame(200), 0);
    }

    // Wheel notches zoom around the frame under the mouse, down to 16 frames and up to 2^31.
    void wheelZoom()
    {
        // One notch at x = 200 of 400 px, over frames 0 to 1000, zooms to 0.8 of the span around
        // frame 500: 500 - 0.8 · 500 = 100 and 500 + 0.8 · 500 = 900.
        viewcheck::ViewFixture f(1, 0, 1000);
        QVERIFY(f.show());
        viewcheck::wheel(f.view.get(), QPoint(200, 60), 120);
        QCOMPARE(f.view->viewStart(), 100);
        QCOMPARE(f.view->viewEnd(), 900);
        // Forty more notches would shrink the span far below the minimum, so it stops at
        // minimumSpan.
        for (int i = 0; i < 40; ++i)
            viewcheck::wheel(f.view.get(), QPoint(200, 60), 120);
        QCOMPARE(f.view->viewEnd() - f.view->viewStart(), WaveformView::minimumSpan);

        // Two hundred notches out near the right edge grow the span to maximumSpan. The start is
        // kept at or above 0, the timeline mirrors the range, and the ruler still has at most 31
        // ticks.
        for (int i = 0; i < 200; ++i)
            viewcheck::wheel(f.view.get(), QPoint(397, 60), -120);
        QCOMPARE(f.view->viewEnd() - f.view->viewStart(), WaveformView::maximumSpan);
        QVERIFY(f.view->viewStart() >= 0);
        QCOMPARE(f.project->timeline.viewEnd - f.project->timeline.viewStart, WaveformView::maximumSpan);
        QVERIFY(WaveformView::rulerFrames(f.view->viewStart(), f.view->viewEnd(), 44100).size() <= 31);
        // The capped view still paints.
        QVERIFY(!f.grab().isNull());
    }

    void mouseSelection()
    {
        viewcheck::ViewFixture f(1, 0, 1000);
        QVERIFY(f.show());
        TimelineState &t = f.project->timeline;
        QSignalSpy cursor(f.view.get(), &WaveformView::cursorMoved);
        QSignalSpy selection(f.view.get(), &WaveformView::selectionChanged);

        // A click released within 2 px: cursor at the click, no selection.
        QTest::mousePress(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 60));
        QTest::mouseMove(f.view.get(), QPoint(102, 60));
        QTest::mouseRelease(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(102, 60));
        QCOMPARE(cursor.count(), 1);
        QCOMPARE(cursor.last().at(0).toLongLong(), 250);
        QCOMPARE(t.cursor.position, 250);
        QVERIFY(!t.hasSelection());
        // No selection is stored as -1 at both ends and is reported as (-1, -1).
        QCOMPARE(t.selectionStart, -1);
        QCOMPARE(selection.last().at(0).toLongLong(), -1);
        QCOMPARE(selection.last().at(1).toLongLong(), -1);

        // A drag from right to left reports the smaller end first and keeps the anchor.
        QTest::mousePress(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 60));
        QTest::mouseMove(f.view.get(), QPoint(200, 60));
        QTest::mouseMove(f.view.get(), QPoint(100, 60));
        QTest::mouseRelease(f.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 60));
        QCOMPARE(selection.last().at(0).toLongLong(), 250);
        QCOMPARE(selection.last().at(1).toLongLong(), 750);
        QCOMPARE(t.selectionStart, 750);
        QCOMPARE(t.selectionEnd, 250);
        QCOMPARE(t.cursor.position, 750);

        // The selection is drawn over the lanes.
        const QImage image = f.grab();
        const int r = int(f.ratio());
        // x = 150 lies inside the selection (100 to 300 px), x = 50 outside. The selection tint
        // raises the blue channel.
        const QRgb inside = image.pixel(150 * r, f.laneTop(0) + 3);
        const QRgb outside = image.pixel(50 * r, f.laneTop(0) + 3);
        QCOMPARE(outside & 0xFFFFFF, viewcheck::background & 0xFFFFFF);
        QVERIFY(qBlue(inside) > qBlue(outside));
    }

    void middleButtonPans()
    {
        // The view shows 1000 frames over 400 px, 2.5 frames per pixel.
        viewcheck::ViewFixture f(1, 1000, 2000);
        QVERIFY(f.show());
        const qint64 cursorBefore = f.project->timeline.cursor.position;
        QTest::mousePress(f.view.get(), Qt::MiddleButton, Qt::NoModifier, QPoint(200, 60));
        QCOMPARE(f.view->cursor().shape(), Qt::ClosedHandCursor);
        // Dragging 50 px right moves the view 125 frames earlier, to 875..1875. The move to 100 px
        // is 100 px left of the press, so the view moves 250 frames later, to 1250. The offset is
        // measured from the press, not from the last move.
        QTest::mouseMove(f.view.get(), QPoint(250, 60));
        QCOMPARE(f.view->viewStart(), 875);
        QCOMPARE(f.view->viewEnd(), 1875);
        QTest::mouseMove(f.view.get(), QPoint(100, 60));
        QCOMPARE(f.view->viewStart(), 1250);
        QTest::mouseRelease(f.view.get(), Qt::MiddleButton, Qt::NoModifier, QPoint(100, 60));
        QCOMPARE(f.view->cursor().shape(), Qt::ArrowCursor);
        // Panning leaves the cursor where it was.
        QCOMPARE(f.project->timeline.cursor.position, cursorBefore);
    }

    void headerFlagsAndRename()
    {
        PeldProjectPtr project = createProject(44100);
        const AudioTrackPtr track = project->addTrack(QStringLiteral("Drums"), 2);
        TrackHeaderWidget header;
        header.setTrack(track);
        header.resize(140, 100);
        header.show();
        QVERIFY(QTest::qWaitForWindowExposed(&header));
        QCOMPARE(header.nameLabel->text(), QStringLiteral("Drums"));

        QSignalSpy mute(&header, &TrackHeaderWidget::muteToggled);
        QSignalSpy solo(&header, &TrackHeaderWidget::soloToggled);
        // Each click toggles the track's flag and emits muteToggled with the new state.
        QTest::mouseClick(header.muteButton, Qt::LeftButton);
        QVERIFY(track->muted);
        QCOMPARE(mute.count(), 1);
        QCOMPARE(mute.last().at(0).toBool(), true);
        // Solo is independent of mute. Mute still toggles off afterwards, and solo has emitted
        // once.
        QTest::mouseClick(header.soloButton, Qt::LeftButton);
        QVERIFY(track->solo);
        QTest::mouseClick(header.muteButton, Qt::LeftButton);
        QVERIFY(!track->muted);
        QCOMPARE(mute.count(), 2);
        QCOMPARE(mute.last().at(0).toBool(), false);
        QCOMPARE(solo.count(), 1);

        QSignalSpy renamed(&header, &TrackHeaderWidget::nameChanged);
        // A double-click low in the header opens the name editor with the whole name selected, so
        // typing replaces it.
        QTest::mouseDClick(&header, Qt::LeftButton, Qt::NoModifier, QPoint(70, 90));
        QVERIFY(header.nameEdit->isVisible());
        QVERIFY(!header.nameLabel->isVisible());
        QCOMPARE(header.nameEdit->selectedText(), QStringLiteral("Drums"));
        // A name of only spaces is rejected: the track keeps its name, the label returns and
        // nameChanged is not emitted.
        QTest::keyClicks(header.nameEdit, QStringLiteral("   "));
        QTest::keyClick(header.nameEdit, Qt::Key_Return);
        QCOMPARE(track->name, QStringLiteral("Drums"));
        QCOMPARE(header.nameLabel->text(), QStringLiteral("Drums"));
        QVERIFY(header.nameLabel->isVisible());
        QCOMPARE(renamed.count(), 0);

        QTest::mouseDClick(&header, Qt::LeftButton, Qt::NoModifier, QPoint(70, 90));
        // The entered name is trimmed before it is stored and shown.
        QTest::keyClicks(header.nameEdit, QStringLiteral("  Bass line "));
        QTest::keyClick(header.nameEdit, Qt::Key_Return);
        QCOMPARE(track->name, QStringLiteral("Bass line"));
        QCOMPARE(header.nameLabel->text(), QStringLiteral("Bass line"));
        QCOMPARE(renamed.count(), 1);
        QCOMPARE(renamed.last().at(0).toString(), QStringLiteral("Bass line"));

        // Without a track the label shows "---", both buttons are unchecked, and a click on mute
        // emits nothing more.
        header.setTrack(nullptr);
        QCOMPARE(header.nameLabel->text(), QStringLiteral("---"));
        QVERIFY(!header.muteButton->isChecked());
        QVERIFY(!header.soloButton->isChecked());
        QTest::mouseClick(header.muteButton, Qt::LeftButton);
        QCOMPARE(mute.count(), 2);
    }

    void stereoStripPoints_data()
    {
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("right");
        QTest::addColumn<QString>("where"); // where the side point lies
        QTest::addColumn<QRgb>("sideColour");
        // The side point's row and its expected colour for three left/right pairs.
        QTest::newRow("left equals right") << 0.5f << 0.5f << "centre" << qRgb(0x00, 0xB4, 0xFF);
        QTest::newRow("opposite full scale") << 1.0f << -1.0f << "top" << qRgb(0x00, 0xB4, 0xFF);
        QTest::newRow("right only") << 0.0f << 0.5f << "below" << qRgb(0xFF, 0x64, 0x00);
    }
    void stereoStripPoints()
    {
        QFETCH(float, left);
        QFETCH(float, right);
        QFETCH(QString, where);
        QFETCH(QRgb, sideColour);
        StereoSeparationWidget strip;
        strip.resize(200, 50);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        // Clears the picture, so untouched pixels below read 0.
        strip.reset();
        // The picture is in device pixels, 50 · ratio rows.
        const int h = strip.picture().height();
        QCOMPARE(h, int(50 * strip.devicePixelRatioF()));
        const int half = h / 2;
        // Thirty frames fill thirty columns, one per frame.
        strip.pushSamples(QList<float>(30, left), QList<float>(30, right));
        QCOMPARE(strip.nextColumn(), 30);
        const QImage &image = strip.picture();
        // Mid (l + r)/2 and side (l - r)/2 are mapped upward from the middle row. Left 1 with
        // right -1 gives side 1 (row 0) and mid 0 (the middle row). Right 0.5 alone gives side
        // -0.25, below the middle.
        const int midRow = half - int((left + right) * 0.5f * half);
        const int sideRow = half - int((left - right) * 0.5f * half);
        if (where == "centre")
            QCOMPARE(sideRow, half);
        else if (where == "top") {
            // The side point sits at row 0, the top of the picture, for full-scale opposite
            // channels.
            QCOMPARE(sideRow, 0);
            QCOMPARE(midRow, half);
        } else
            QVERIFY(sideRow > half);
        for (int x = 0; x < 30; ++x) {
            QCOMPARE(image.pixel(x, sideRow) & 0xFFFFFF, sideColour & 0xFFFFFF);
            // The mid point is drawn only where it does not share the side point's row.
            if (midRow != sideRow)
                QCOMPARE(image.pixel(x, midRow) & 0xFFFFFF, 0x00C800u);
            // The middle row keeps its centre-line colour where no point covers it.
            if (midRow != half && sideRow != half)
                QCOMPARE(image.pixel(x, half) & 0xFFFFFF, 0x1E1E1Eu);
            // Row 3 holds no point in any row of the data, and column 31 is past the pushed
            // columns.
            QCOMPARE(image.pixel(x, 3) & 0xFFFFFF, 0u);
        }
        QCOMPARE(image.pixel(31, half) & 0xFFFFFF, 0u);

        // The newest column is drawn at the right edge, the oldest empty one at the left.
        const QImage shown = strip.grab().toImage();
        // On screen the newest column is at the right edge, and the not yet written columns appear
        // at the left.
        QCOMPARE(shown.pixel(shown.width() - 1, sideRow) & 0xFFFFFF, sideColour & 0xFFFFFF);
        QCOMPARE(shown.pixel(0, sideRow) & 0xFFFFFF, 0u);

        // Columns wrap around the image.
        strip.pushSamples(QList<float>(image.width(), 0.0f), QList<float>(image.width(), 0.0f));
        QCOMPARE(strip.nextColumn(), 30);
    }

public:
    // The ratio init expects the application to have.
    explicit ViewChecks(double ratio) : ratio(ratio) {}

private:
    double expectedRatio() const { return ratio; }
    double ratio;
};

// The test program's entry at one device pixel ratio.
inline int runViewChecks(int argc, char **argv, double ratio)
{
    // QT_SCALE_FACTOR takes effect only if set before the QApplication is built.
    qputenv("QT_SCALE_FACTOR", QByteArray::number(ratio));
    QApplication app(argc, argv);
    registerPeldResources();
    int rc = 0;
    {
        // The checks object is destroyed in its own scope before media::exitProcess ends the
        // process with the result.
        ViewChecks checks(ratio);
        rc = QTest::qExec(&checks, argc, argv);
    }
    media::exitProcess(rc);
}
