// The round's views on the offscreen platform, with a clock the tests move by hand: the hit
// test, voice marks, the view clock with pauses and the gap skip, grid pens, lyrics lines,
// the progress bar, badges, the views' paint passes and the scorecard.

#include "RoundFixtures.h"
#include "common/TestMain.h"
#include "karaoke/app/drawing/FrameTick.h"
#include "karaoke/app/drawing/GameStyles.h"
#include "karaoke/app/drawing/Painting.h"
#include "karaoke/app/round/NotesWidget.h"
#include "karaoke/app/round/PlayerBadge.h"
#include "karaoke/app/round/ProgressWidget.h"
#include "karaoke/app/round/Scorecard.h"
#include "karaoke/app/round/StatsWidget.h"
#include "karaoke/app/round/SubtitlesWidget.h"

#include <QPaintEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>
#include <vector>

using roundtest::makeTrack;
using roundtest::ManualClock;

namespace {

QSharedPointer<Voicelet> mark(double hz, int player = 0)
{
    auto v = QSharedPointer<Voicelet>::create();
    v->pitch = hz;
    v->player = player;
    return v;
}

int colourDistance(QRgb a, const QColor &b)
{
    return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue());
}

// The paint passes of a window (each begins with its update request) and what each repainted of
// the notes view's bars, the progress bar and a badge.
class PassRecorder : public QObject {
public:
    PassRecorder(QWidget *window, NotesWidget *notes, ProgressWidget *progress, PlayerBadge *badge)
        : window(window), notes(notes), progress(progress), badge(badge)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    struct Pass {
        bool notes = false;
        bool progress = false;
        bool badge = false;
    };
    QList<Pass> passes;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest && object == window) {
            passes.append(Pass());
        } else if (event->type() == QEvent::Paint && !passes.isEmpty()) {
            const QRegion region = static_cast<QPaintEvent *>(event)->region();
            if (object == notes && region.intersects(notes->barsRect().toAlignedRect()))
                passes.last().notes = true;
            else if (object == progress && region.intersects(progress->barRect()))
                passes.last().progress = true;
            else if (object == badge)
                passes.last().badge = true;
        }
        return false;
    }

private:
    QWidget *window;
    NotesWidget *notes;
    ProgressWidget *progress;
    PlayerBadge *badge;
};

} // namespace

class RoundViewsTest : public QObject {
    Q_OBJECT
private slots:
    void hitTest_data();
    void hitTest();
    void noCurrentNoteNoReport();
    void unusableReportsDropped_data();
    void unusableReportsDropped();
    void markRows_data();
    void markRows();
    void pauseKeepsTheBeat();
    void gapSkip();
    void hiddenViewKeepsTime();
    void gridPens();
    void lyricsLines();
    void progressBar_data();
    void progressBar();
    void progressLeavesNoTrace();
    void progressShowsWhatIsUnder();
    void statsRows();
    void viewsRepaintTogether();
    void ticksPerPicture_data();
    void ticksPerPicture();
    void notesLeaveNoTrace();
    void badgeSlide();
    void badgeFlash();
    void scorecard_data();
    void scorecard();
};

void RoundViewsTest::hitTest_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<bool>("hit");
    // Sung class: C, C#, A, A# (a hair flat or sharp of each still counts as that class).
    const std::pair<double, int> sung[] = {{261.63, 0}, {277.18, 1}, {440.0, 9}, {466.16, 10},
                                           {259.0, 0}, {475.0, 10}};
    for (const auto &[hz, sungClass] : sung)
        for (int pitch = -12; pitch < 36; ++pitch)
            QTest::addRow("%g Hz over %d", hz, pitch) << hz << pitch << (((pitch % 12) + 12) % 12 == sungClass);
}

void RoundViewsTest::hitTest()
{
    QFETCH(double, hz);
    QFETCH(int, pitch);
    QFETCH(bool, hit);
    ManualClock clock;
    NotesWidget view;
    view.setTrack(makeTrack({{':', 0, 100, pitch, "la"}}));
    clock.advance(1000);
    QSignalSpy heard(&view, &NotesWidget::voiceHeard);
    auto v = mark(hz, 2);
    view.voiceletAdded(v);
    QCOMPARE(heard.size(), 1);
    QCOMPARE(heard.at(0).at(0).toInt(), 2);
    QCOMPARE(heard.at(0).at(1).toBool(), hit);
    QCOMPARE(v->hit, hit);
    QCOMPARE(v->time, 1000);
    QCOMPARE(view.voicelets().size(), 1);
}

void RoundViewsTest::noCurrentNoteNoReport()
{
    ManualClock clock;
    NotesWidget view;
    view.setTrack(makeTrack({{':', 8, 4, 9, "la"}}));
    clock.advance(500); // beat 0.5: before the note
    QSignalSpy heard(&view, &NotesWidget::voiceHeard);
    auto v = mark(440.0);
    view.voiceletAdded(v);
    QCOMPARE(heard.size(), 0);
    QVERIFY(!v->hit);
    QCOMPARE(v->time, 500);
    QCOMPARE(view.voicelets().size(), 1);
}

void RoundViewsTest::unusableReportsDropped_data()
{
    QTest::addColumn<double>("hz");
    QTest::addRow("zero") << 0.0;
    QTest::addRow("negative") << -5.0;
    QTest::addRow("nan") << std::nan("");
    QTest::addRow("infinite") << HUGE_VAL;
}

void RoundViewsTest::unusableReportsDropped()
{
    QFETCH(double, hz);
    ManualClock clock;
    NotesWidget view;
    view.setTrack(makeTrack({{':', 0, 100, 9, "la"}}));
    clock.advance(1000);
    QSignalSpy heard(&view, &NotesWidget::voiceHeard);
    view.voiceletAdded(mark(hz));
    view.voiceletAdded(nullptr);
    QCOMPARE(heard.size(), 0);
    QVERIFY(view.voicelets().isEmpty());
}

void RoundViewsTest::markRows_data()
{
    QTest::addColumn<int>("reference");
    QTest::addColumn<int>("octaveBase");
    QTest::addColumn<double>("hz");
    QTest::addColumn<double>("row");
    QTest::addRow("A over 9") << 9 << 0 << 440.0 << 9.0;
    QTest::addRow("A over 14") << 14 << 0 << 440.0 << 21.0;
    QTest::addRow("low A over 14") << 14 << 0 << 110.0 << 21.0;
    QTest::addRow("C over 14") << 14 << 0 << 261.63 << 12.0;
    QTest::addRow("flat C over 14") << 14 << 0 << 259.0 << 11.83;
    QTest::addRow("sharp B over 14") << 14 << 0 << 249.0 << 23.14;
    QTest::addRow("A over 26") << 26 << 0 << 880.0 << 33.0;
    QTest::addRow("A over 14, octave base 1") << 14 << 1 << 440.0 << 9.0;
    QTest::addRow("A over -3") << -3 << 0 << 440.0 << -3.0;
}

// A mark sits on its pitch class in the reference note's octave, in the notes' rows.
void RoundViewsTest::markRows()
{
    QFETCH(int, reference);
    QFETCH(int, octaveBase);
    QFETCH(double, hz);
    QFETCH(double, row);
    ManualClock clock;
    NotesWidget view;
    auto track = makeTrack({{':', 0, 100, reference, "la"}});
    track->octaveBase = octaveBase;
    view.setTrack(track);
    clock.advance(1000);
    auto v = mark(hz);
    view.voiceletAdded(v);
    QVERIFY(std::abs(frequencyToMidi(float(v->pitch)) - row) < 0.02);
    QVERIFY(std::abs(view.pitchY(frequencyToMidi(float(v->pitch))) - view.pitchY(row)) < 0.5);
}

void RoundViewsTest::pauseKeepsTheBeat()
{
    ManualClock clock;
    NotesWidget notes;
    SubtitlesWidget lyrics;
    ProgressWidget progress;
    StatsWidget stats;
    auto track = makeTrack({{':', 0, 100, 0, "la"}}, 1000.0, 120.0);
    notes.setTrack(track);
    lyrics.setTrack(track);
    progress.setTrack(track);
    stats.setTrack(track);
    ViewClock *clocks[] = {&notes.clock(), &lyrics.clock(), &progress.clock(), &stats.clock()};
    clock.advance(3000);
    notes.setPaused(true);
    lyrics.setPaused(true);
    progress.setPaused(true);
    stats.setPaused(true);
    clock.advance(2000);
    for (ViewClock *c : clocks) {
        c->advance(track.data());
        QCOMPARE(c->shownClock, 3000.0);
        QCOMPARE(c->beat, 4.0);
    }
    notes.setPaused(false);
    lyrics.setPaused(false);
    progress.setPaused(false);
    stats.setPaused(false);
    clock.advance(500);
    for (ViewClock *c : clocks) {
        c->advance(track.data());
        QCOMPARE(c->shownClock, 3500.0);
        QCOMPARE(c->beat, 5.0);
    }
}

void RoundViewsTest::gapSkip()
{
    ManualClock clock;
    NotesWidget view;
    view.resize(800, 600);
    auto track = makeTrack({{':', 0, 8, 5, "la"}}, 10000.0, 120.0);
    view.setTrack(track);
    QCOMPARE(view.gapSkip(), 10000); // at the very start the skip is the whole gap
    QCOMPARE(view.clock().shownClock, 10000.0);
    view.setTrack(track);
    clock.advance(2000);
    QCOMPARE(view.gapSkip(), 8000);
    view.clock().advance(track.data());
    QCOMPARE(view.clock().shownClock, 10000.0);
    QCOMPARE(view.clock().beat, 0.0);
    clock.advance(300);
    QCOMPARE(view.gapSkip(), 8000); // after the gap: the last skip, unchanged
    view.clock().advance(track.data());
    QCOMPARE(view.clock().shownClock, 10300.0);
}

// In Karaoke mode the notes view is hidden and never painted: its timer still moves the clock
// and reports the current note.
void RoundViewsTest::hiddenViewKeepsTime()
{
    ManualClock clock;
    NotesWidget view;
    view.hide();
    auto track = makeTrack({{':', 4, 4, 0, "a"}, {':', 8, 4, 2, "b"}});
    view.setTrack(track);
    QSignalSpy notes(&view, &NotesWidget::note);
    clock.advance(1500); // beat 1.5: position 6, the first note
    QTRY_VERIFY_WITH_TIMEOUT(!notes.isEmpty(), 10000);
    QCOMPARE(notes.last().at(0).value<QSharedPointer<Note>>(), track->notes.at(0));
    clock.advance(1000);
    QTRY_VERIFY_WITH_TIMEOUT(notes.last().at(0).value<QSharedPointer<Note>>() == track->notes.at(1), 10000);
}

void RoundViewsTest::gridPens()
{
    ManualClock clock;
    NotesWidget view;
    view.resize(800, 600);
    // Notes over pitches 5..14 under and near the play line.
    view.setTrack(makeTrack({{':', 0, 8, 5, "a"}, {':', 8, 8, 14, "b"}, {':', 16, 8, 9, "c"}}));
    view.setAutoFillBackground(true);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, Qt::black);
    view.setPalette(palette);
    const QImage image = view.grab().toImage();
    auto lineY = [&view](int p) { return int(std::lround(view.height() / 2 - view.centerY() + view.pitchY(p) + 11 + 2)); };
    // The pens are translucent: over black each shows its grey times its alpha.
    auto overBlack = [](const QColor &c) { return QColor(c.red() * c.alpha() / 255, c.green() * c.alpha() / 255, c.blue() * c.alpha() / 255); };
    const QColor octave = overBlack(notesGridStyle.octavePen.color()), mid = overBlack(notesGridStyle.midPen.color()),
                 minor = overBlack(notesGridStyle.minorPen.color());
    // Far right, past every note, the grid lines are alone.
    const int column = view.width() - 80;
    auto near = [&image, column](int y, const QColor &c) {
        for (int dy = -1; dy <= 1; ++dy)
            if (colourDistance(image.pixel(column, y + dy), c) < 6)
                return true;
        return false;
    };
    QVERIFY(near(lineY(12), octave));
    QVERIFY(near(lineY(6), mid));
    for (int p : {5, 7, 8, 9, 10, 11, 13, 14})
        QVERIFY2(near(lineY(p), minor), qPrintable(QString::number(p)));
    QVERIFY(!near(lineY(4), minor) && !near(lineY(15), minor));
    // The play line at a quarter of the width, from top to bottom: its white middle (over the
    // black edges, which do not show over black) and nothing of it a few pixels aside.
    const int playX = view.width() / 4;
    for (int y : {0, 3, view.height() / 2, view.height() - 1}) {
        const QColor middle = image.pixelColor(playX, y).lightness() > image.pixelColor(playX - 1, y).lightness()
                                  ? image.pixelColor(playX, y)
                                  : image.pixelColor(playX - 1, y);
        QVERIFY2(middle.lightness() > 100 && std::abs(middle.red() - middle.blue()) < 8,
                 qPrintable(QStringLiteral("%1 at %2").arg(middle.name()).arg(y)));
        for (int x : {playX - 5, playX + 4})
            QVERIFY2(image.pixelColor(x, y).lightness() < 40 || y == view.height() / 2,
                     qPrintable(QStringLiteral("%1 at %2, %3").arg(image.pixelColor(x, y).name()).arg(x).arg(y)));
    }
}

void RoundViewsTest::lyricsLines()
{
    ManualClock clock;
    SubtitlesWidget view;
    view.hide();
    auto track = makeTrack({{':', 0, 2, 0, "Hel~"}, {':', 2, 2, 0, "lo"}, {'-', 4, 0, 0, ""}, {':', 5, 2, 0, "world"},
                            {'-', 8, 0, 0, ""}, {':', 9, 2, 0, "again"}});
    view.setTrack(track);
    QCOMPARE(view.lines().size(), 2);
    auto stepTo = [&](int position) { // quarter beats at 60 bpm: 250 ms each
        clock.now = clock.now - (clock.now % 1) + 0;
        view.clock().startMs = clock.now - position * 250;
        view.tick();
    };
    stepTo(0);
    QCOMPARE(view.lines().first()->text, QStringLiteral("Hel"));
    stepTo(2);
    QCOMPARE(view.lines().first()->text, QStringLiteral("Hello"));
    stepTo(2);
    QCOMPARE(view.lines().first()->text, QStringLiteral("Hello"));
    stepTo(4); // the line break opens a third line; nothing fades yet
    QCOMPARE(view.lines().size(), 3);
    QVERIFY(!view.lines().first()->fading);
    stepTo(5);
    QCOMPARE(view.lines().first()->text, QStringLiteral("Helloworld"));
    stepTo(9); // a second line break: the first line fades, a fourth opens
    QCOMPARE(view.lines().size(), 4);
    QVERIFY(view.lines().first()->fading);
    const auto fadingLine = view.lines().first();
    int frames = 1;
    while (view.lines().contains(fadingLine) && frames < 1000) {
        view.tick();
        ++frames;
    }
    QVERIFY2(frames >= 95 && frames <= 105, qPrintable(QString::number(frames)));
    QCOMPARE(view.lines().size(), 3);
    QCOMPARE(view.lines().first()->text, QString());
}

void RoundViewsTest::progressBar_data()
{
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<bool>("full");
    QTest::addRow("length unknown") << qint64(0) << qint64(0) << true;
    QTest::addRow("length negative") << qint64(-5) << qint64(1000) << true;
    QTest::addRow("at the start") << qint64(60000) << qint64(0) << false;
    QTest::addRow("past the end") << qint64(60000) << qint64(90000) << true;
}

void RoundViewsTest::progressBar()
{
    QFETCH(qint64, duration);
    QFETCH(qint64, elapsed);
    QFETCH(bool, full);
    ManualClock clock;
    ProgressWidget view;
    view.resize(800, 200);
    auto track = makeTrack({{':', 0, 8, 0, "a"}}, 100000.0);
    track->mediaDuration = duration;
    view.setTrack(track);
    clock.advance(elapsed);
    const QRect bar = view.barRect();
    QCOMPARE(bar.width(), 525);
    const QImage image = view.grab().toImage();
    // Before the gap the elapsed time is drawn in the intro colour.
    const QPoint nearEnd(bar.right() - 25, bar.center().y());
    const bool endFilled = colourDistance(image.pixel(nearEnd), progressStyle.introColour) < 30;
    QCOMPARE(endFilled, full);
    QVERIFY(colourDistance(image.pixel(bar.x() + 15, bar.center().y()), progressStyle.introColour) < 30);
}

// The strip is drawn again over the bar kept from paint to paint as the fill and the time move,
// and all again when the audio tells the song's length: each time it shows what a view painting
// it for the first time shows, nothing left of the time or fill before.
void RoundViewsTest::progressLeavesNoTrace()
{
    ManualClock clock;
    auto track = makeTrack({{':', 0, 8, 0, "a"}}, 3000.0);
    track->mediaDuration = 20000;
    // Through the intro, across the gap and on into the song.
    const QList<qint64> times{0, 1000, 2900, 4000, 9000, 15000};
    const auto made = [&track] {
        auto view = std::make_unique<ProgressWidget>();
        view->resize(800, 200);
        view->setTrack(track);
        return view;
    };
    const std::unique_ptr<ProgressWidget> moving = made();
    std::vector<std::unique_ptr<ProgressWidget>> fresh;
    for (int i = 0; i < times.size(); ++i)
        fresh.push_back(made());
    qint64 at = 0;
    for (int i = 0; i < times.size(); ++i) {
        clock.advance(times[i] - at);
        at = times[i];
        if (times[i] == 9000)
            track->mediaDuration = 31000;
        const QImage shown = moving->grab().toImage();
        QVERIFY2(shown == fresh[std::size_t(i)]->grab().toImage(), qPrintable(QStringLiteral("at %1 ms").arg(at)));
    }
}

// The progress bar lies over the video: around the bar and its times the strip it keeps shows
// what is under it, not a box of its own.
void RoundViewsTest::progressShowsWhatIsUnder()
{
    ManualClock clock;
    auto track = makeTrack({{':', 0, 8, 0, "a"}}, 3000.0);
    track->mediaDuration = 20000;
    QWidget under;
    under.resize(1200, 200);
    QPalette palette = under.palette();
    const QColor blue(20, 40, 90);
    palette.setColor(QPalette::Window, blue);
    under.setPalette(palette);
    under.setAutoFillBackground(true);
    auto *view = new ProgressWidget(&under);
    view->setGeometry(under.rect());
    view->setTrack(track);
    for (const qint64 step : {0, 4000}) {
        clock.advance(step);
        const QImage shown = under.grab().toImage();
        const QRect bar = view->barRect();
        const int beside = progressStyle.barHeight / 4 + 150 + 3;
        for (const QPoint at : {QPoint(bar.left() - beside, bar.center().y()),
                                QPoint(bar.right() + beside, bar.center().y())}) {
            QVERIFY(shown.rect().contains(at));
            QCOMPARE(shown.pixelColor(at), blue);
        }
    }
}

void RoundViewsTest::statsRows()
{
    ManualClock clock;
    StatsWidget view;
    view.resize(400, 200);
    const QImage empty = view.grab().toImage();
    view.setTrack(makeTrack({{':', 0, 8, 0, "a"}}));
    const QImage shown = view.grab().toImage();
    auto inked = [](const QImage &image, const QRect &area, const QColor &c) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += colourDistance(image.pixel(x, y), c) < 40;
        return n;
    };
    for (int row = 1; row <= 3; ++row) {
        const QRect label(5, 30 * row - 2, 100, 22), value(105, 30 * row - 2, 290, 22);
        QVERIFY(inked(shown, label, overlayStyle.labelColour) > 10);
        QVERIFY(inked(shown, value, overlayStyle.valueColour) > 10);
        QCOMPARE(inked(empty, value, overlayStyle.valueColour), 0);
    }
}

// The views and badges over a video move on one frame tick: what a tick changed in every view
// shows in one paint pass, not in a pass per view, and a badge at rest is not repainted.
void RoundViewsTest::viewsRepaintTogether()
{
    ManualClock clock;
    // Each tick moves the round's clock on by a frame, before the views follow it.
    int ticks = 0;
    QObject context;
    connect(&FrameTick::shared(), &FrameTick::tick, &context, [&] {
        clock.advance(FrameTick::intervalMs);
        ++ticks;
    });
    QWidget window;
    window.resize(800, 600);
    // The video under the views: opaque.
    auto *video = new QWidget(&window);
    QPalette palette = video->palette();
    palette.setColor(QPalette::Window, Qt::black);
    video->setPalette(palette);
    video->setAutoFillBackground(true);
    auto *notes = new NotesWidget(&window);
    auto *progress = new ProgressWidget(&window);
    for (QWidget *w : std::initializer_list<QWidget *>{video, notes, progress})
        w->setGeometry(window.rect());
    // A player never heard, whose name flashed long ago, its card slid in: nothing to show anew.
    auto player = QSharedPointer<SessionPlayer>::create();
    player->nameFlashMs = player->lastHitMs = clock.now - 5000;
    auto *badge = new PlayerBadge(player, &window);
    badge->setGeometry(0, 0, 250, 75);
    for (int i = 0; i < 200 && badge->currentY() != badge->targetY(); ++i)
        badge->onTimerY();
    QCOMPARE(badge->currentY(), badge->targetY());
    // A long note under the play line moves at every tick; a short song's fill grows a pixel or
    // two at every tick.
    auto track = makeTrack({{':', 0, 400, 9, "la"}}, 0.0, 120.0);
    track->mediaDuration = 4000;
    notes->setTrack(track);
    progress->setTrack(track);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, 10000);
    const int from = ticks;
    int counted = 0;
    {
        PassRecorder recorder(&window, notes, progress, badge);
        QTRY_VERIFY_WITH_TIMEOUT(ticks - from >= 20, 20000);
        counted = ticks - from;
        recorder.passes.removeIf([](const PassRecorder::Pass &pass) { return !pass.notes && !pass.progress && !pass.badge; });
        const QList<PassRecorder::Pass> passes = recorder.passes;
        QVERIFY(!passes.isEmpty());
        // At most one pass per tick, besides the pass of the tick before the count began.
        QVERIFY2(passes.size() <= counted + 1, qPrintable(QStringLiteral("%1 passes for %2 ticks").arg(passes.size()).arg(counted)));
        int badgePasses = 0;
        QString seen;
        for (const PassRecorder::Pass &pass : passes)
            seen += QStringLiteral(" %1%2%3").arg(pass.notes ? "n" : "-", pass.progress ? "p" : "-", pass.badge ? "b" : "-");
        for (const PassRecorder::Pass &pass : passes) {
            QVERIFY2(pass.notes && pass.progress, qPrintable(QStringLiteral("a pass with the notes' move but not the bar's, or the reverse:") + seen));
            badgePasses += pass.badge;
        }
        QCOMPARE(badgePasses, 0);
    }
}

// The notes view repaints only where its bars, words and marks were and are: after many frames
// of such repaints over a video the window shows what a whole repaint of the frame shows.
void RoundViewsTest::notesLeaveNoTrace()
{
    ManualClock clock;
    QWidget window;
    window.resize(800, 400);
    auto *video = new QWidget(&window);
    QPalette palette = video->palette();
    palette.setColor(QPalette::Window, QColor(20, 40, 90));
    video->setPalette(palette);
    video->setAutoFillBackground(true);
    auto *notes = new NotesWidget(&window);
    video->setGeometry(window.rect());
    notes->setGeometry(window.rect());
    // Short bars on one row, some golden, with words longer than their bars.
    QList<roundtest::NoteDef> defs;
    for (int i = 0; i < 60; ++i)
        defs.append({i % 5 == 0 ? '*' : ':', 4 * i, 2, 9, "lalalala"});
    notes->setTrack(makeTrack(defs, 0.0, 240.0));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The clock moves a frame at each tick, a voice mark every few; until the view's centre has
    // settled on the bars' row, so that a whole repaint draws the same frame.
    int ticks = 0;
    const QMetaObject::Connection moving = connect(&FrameTick::shared(), &FrameTick::tick, notes, [&] {
        clock.advance(FrameTick::intervalMs);
        if (++ticks % 7 == 0)
            notes->voiceletAdded(mark(440.0, ticks % 4));
    });
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 240, 60000);
    disconnect(moving);
    QVERIFY(!notes->voicelets().isEmpty());
    // Still frames now; a few ticks bring the last one on screen.
    int after = 0;
    QObject settle;
    connect(&FrameTick::shared(), &FrameTick::tick, &settle, [&] { ++after; });
    QTRY_VERIFY_WITH_TIMEOUT(after >= 6, 10000);

    const QImage shown = window.screen()
                             ->grabWindow(window.winId(), 0, 0, window.width(), window.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    const QImage whole = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), whole.size());
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb a = shown.pixel(x, y), b = whole.pixel(x, y);
            differing += std::abs(qRed(a) - qRed(b)) > 2 || std::abs(qGreen(a) - qGreen(b)) > 2
                         || std::abs(qBlue(a) - qBlue(b)) > 2;
        }
    QCOMPARE(differing, 0);
}

// The frame tick's steps between video pictures: about 60 per second or more, and a count
// that stays while the measured period wavers around a common frame rate.
void RoundViewsTest::ticksPerPicture_data()
{
    QTest::addColumn<QList<double>>("periods");
    QTest::addColumn<int>("ticks");
    // Each period is measured in turn, the count of the one before passed on.
    QTest::newRow("30 fps, wavering") << QList<double>{33.0, 33.9, 33.2, 33.6, 33.3, 33.5} << 2;
    QTest::newRow("30 fps, locked while late") << QList<double>{35.4, 33.6, 33.4} << 2;
    QTest::newRow("25 fps") << QList<double>{40.0, 39.8, 40.3} << 3;
    QTest::newRow("24 fps") << QList<double>{41.7, 41.6} << 3;
    QTest::newRow("60 fps") << QList<double>{16.7, 16.5, 16.9} << 1;
    QTest::newRow("50 fps") << QList<double>{20.0, 20.1} << 2;
    QTest::newRow("15 fps") << QList<double>{66.7, 67.5} << 4;
    QTest::newRow("slowing down") << QList<double>{33.3, 37.5} << 3;
    QTest::newRow("no period") << QList<double>{0.0} << 1;
}

void RoundViewsTest::ticksPerPicture()
{
    QFETCH(QList<double>, periods);
    QFETCH(int, ticks);
    int count = 0;
    for (double period : periods) {
        count = FrameTick::ticksPerPicture(period, count);
        // Never slower than about 55 steps a second.
        QVERIFY2(period <= 0.0 || period / count <= 1000.0 / 55.0,
                 qPrintable(QStringLiteral("%1 ticks for %2 ms").arg(count).arg(period)));
    }
    QCOMPARE(count, ticks);
}

void RoundViewsTest::badgeSlide()
{
    ManualClock clock;
    auto player = QSharedPointer<SessionPlayer>::create();
    PlayerBadge badge(player);
    QCOMPARE(badge.sizeHint(), QSize(250, 75));
    QCOMPARE(badge.targetY(), -42.0f);
    float previous = badge.currentY();
    int steps = 0;
    while (badge.currentY() != badge.targetY() && steps < 200) {
        badge.onTimerY();
        const float now = badge.currentY();
        if (now != badge.targetY()) // a step moves 10 % of the way
            QVERIFY(std::abs((now - previous) - 0.1f * (-42.0f - previous)) < 1e-3f);
        previous = now;
        ++steps;
    }
    QCOMPARE(badge.currentY(), -42.0f);
    QVERIFY(steps > 10 && steps < 60);
    player->heard = true;
    QCOMPARE(badge.targetY(), -6.0f);
    badge.onTimerY();
    QVERIFY(std::abs(badge.currentY() - (-42.0f + 3.6f)) < 1e-3f);
    while (badge.currentY() != -6.0f && steps < 400) {
        badge.onTimerY();
        ++steps;
    }
    QCOMPARE(badge.currentY(), -6.0f);
}

// The count shows the player's colour right after a hit and white a second later.
void RoundViewsTest::badgeFlash()
{
    ManualClock clock;
    auto player = QSharedPointer<SessionPlayer>::create();
    player->index = 1;
    player->heard = true;
    player->hits = 88;
    player->lastHitMs = clock.now;
    player->nameFlashMs = clock.now - 5000;
    PlayerBadge badge(player);
    badge.resize(250, 75);
    while (badge.currentY() != badge.targetY())
        badge.onTimerY();
    const QColor colour = *badgeStyle.playerColourList.at(1);
    auto count = [&badge](const QColor &c) {
        const QImage image = badge.grab().toImage();
        int n = 0;
        for (int y = 10; y < 40; ++y) // the score line
            for (int x = 6; x < 80; ++x)
                n += colourDistance(image.pixel(x, y), c) < 30;
        return n;
    };
    QVERIFY(count(colour) > 20);
    QCOMPARE(count(Qt::white), 0);
    clock.advance(1000);
    QCOMPARE(count(colour), 0);
    QVERIFY(count(Qt::white) > 20);
    QCOMPARE(badge.flashColour(clock.now - 500).red(), (colour.red() + 255 + 1) / 2);
}

void RoundViewsTest::scorecard_data()
{
    QTest::addColumn<QList<int>>("scores");
    QTest::addColumn<QList<int>>("participants");
    QTest::addColumn<QList<int>>("winners");
    QTest::addColumn<QString>("text");
    QTest::addRow("nothing") << QList<int>{0, 0, 0, 0} << QList<int>{} << QList<int>{}
                             << "Scorecard(scores: 0 0 0 0[4], max:0, min:0, participants:[0], winners:[0])";
    QTest::addRow("draw") << QList<int>{0, 101, 101, 50} << QList<int>{1, 2} << QList<int>{1, 2}
                          << "Scorecard(scores: 0 101 101 50[4], max:101, min:0, participants: 1 2[2], winners: 1 2[2])";
    QTest::addRow("all at 100") << QList<int>{100, 100, 100, 100} << QList<int>{} << QList<int>{}
                                << "Scorecard(scores: 100 100 100 100[4], max:100, min:100, participants:[0], winners:[0])";
    QTest::addRow("one alone") << QList<int>{150, 0, 0, 0} << QList<int>{0} << QList<int>{0}
                               << "Scorecard(scores: 150 0 0 0[4], max:150, min:0, participants: 0[1], winners: 0[1])";
    QTest::addRow("cheat") << QList<int>{1337, 420, 0, 0} << QList<int>{0, 1} << QList<int>{0}
                           << "Scorecard(scores: 1337 420 0 0[4], max:1337, min:0, participants: 0 1[2], winners: 0[1])";
}

void RoundViewsTest::scorecard()
{
    QFETCH(QList<int>, scores);
    QFETCH(QList<int>, participants);
    QFETCH(QList<int>, winners);
    QFETCH(QString, text);
    Scorecard card;
    QCOMPARE(card.scores, (QList<int>{0, 0, 0, 0}));
    QVERIFY(!card.cheated);
    card.scores = scores;
    QCOMPARE(card.participants(), participants);
    QCOMPARE(card.winners(), winners);
    QCOMPARE(card.toString(), text);
}

VANTOR_TEST_MAIN(RoundViewsTest)
#include "tst_roundviews.moc"
