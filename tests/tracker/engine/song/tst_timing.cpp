/*
 * Unit tests for the tracker's timing layer, run without a song or GUI. Position turns sample
 * rate, tempo and ticks per beat into samples per tick. Point converts a sample offset into ticks
 * and steps through the Position it points to. Sequencer and SequencerTrack move the cursor, play
 * position, markers, tracks and pattern cells on top of this. Most tests set fields directly, call
 * one method and compare sample counts. A Position whose updateNumbers has not been called uses 64
 * samples per tick and 16 ticks per step, and many expected values rely on that.
 */
#include "common/TestMain.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Position.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/SequencerTrack.h"

#include <QtTest>
#include <memory>

// Sequencer and timing work without a song and without any GUI.
class TestTiming : public QObject {
    Q_OBJECT
private slots:
    void updateNumbers_data();
    void updateNumbers();
    void verboseUpdateLogs();
    void conversions_data();
    void conversions();
    void pointWithoutProvider();
    void unusableNumbersDoNotDivideByZero();
    void pointDebugText();
    void wrapPlayPosition_data();
    void wrapPlayPosition();
    void copyRefersToItself();
    void moveCursor_data();
    void moveCursor();
    void moveTrack_data();
    void moveTrack();
    void movePlayPosition_data();
    void movePlayPosition();
    void markers();
    void markersStayAtOrAfterStart();
    void entryAtOrBefore_data();
    void entryAtOrBefore();
    void insertAndRemoveEntries();
    void longSequencesDoNotOverflow();
    void tempoChangeKeepsTicks_data();
    void tempoChangeKeepsTicks();
    void tempoFromSamplesPerTick_data();
    void tempoFromSamplesPerTick();
};

namespace {

// Builds a sequencer with trackCount tracks, passing null for the sequencer and for each track so
// no song object is needed; callers then work on its public position and tracks.
Sequencer makeSequencer(int trackCount)
{
    Sequencer seq(nullptr);
    for (int i = 0; i < trackCount; ++i)
        seq.addTrack(nullptr);
    return seq;
}

} // namespace

void TestTiming::updateNumbers_data()
{
    // Each row gives rate, ticks per beat and tempo, and the whole samples per tick that
    // updateNumbers must derive.
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("ticksPerBeat");
    QTest::addColumn<int>("bpm");
    QTest::addColumn<int>("samplesPerTick");
    // 44100 * 60 / (4 * 120) = 5512.5, so the fraction is cut off rather than rounded.
    QTest::newRow("defaults") << 44100 << 4 << 120 << 5512;
    QTest::newRow("48k") << 48000 << 4 << 120 << 6000;
    // 44100 * 60 / (8 * 180) = 1837.5, which again truncates to 1837.
    QTest::newRow("fast") << 44100 << 8 << 180 << 1837;
    QTest::newRow("slow") << 22050 << 1 << 60 << 22050;
    // A zero or negative tempo or tick count leaves samplesPerTick at its default of 64 instead of
    // being used as a divisor.
    QTest::newRow("bpm zero keeps") << 48000 << 4 << 0 << 64;
    QTest::newRow("ticks zero keeps") << 48000 << 0 << 120 << 64;
    QTest::newRow("negative keeps") << 48000 << -4 << 120 << 64;
    // 10 * 60 / (4 * 1000) is below one sample, so the result is 0; later tests check that code
    // reading a zero samplesPerTick does not divide by it.
    QTest::newRow("rate too low") << 10 << 4 << 1000 << 0;
}

void TestTiming::updateNumbers()
{
    QFETCH(int, rate);
    QFETCH(int, ticksPerBeat);
    QFETCH(int, bpm);
    QFETCH(int, samplesPerTick);
    Position p;
    p.samplesPerSecond = rate;
    p.ticksPerBeat = ticksPerBeat;
    p.beatsPerMinute = bpm;
    p.updateNumbers();
    QCOMPARE(p.samplesPerTick, samplesPerTick);
}

// With verbose set, updateNumbers must log exactly these debug lines in this order; ignoreMessage
// fails the test if any line is missing.
void TestTiming::verboseUpdateLogs()
{
    Position p;
    p.verbose = true;
    QTest::ignoreMessage(QtDebugMsg, "");
    QTest::ignoreMessage(QtDebugMsg, "UPDATE NUMBERS");
    QTest::ignoreMessage(QtDebugMsg, "  samplesPerSec= 44100");
    QTest::ignoreMessage(QtDebugMsg, "  beatsPerMinute= 120");
    QTest::ignoreMessage(QtDebugMsg, "  ticksPerBeat= 4");
    // 4 ticks per beat at 120 bpm gives the 480 ticks per minute shown here.
    QTest::ignoreMessage(QtDebugMsg, "  ticksPerMinute= 480");
    QTest::ignoreMessage(QtDebugMsg, "  ticksPerStep= 16");
    QTest::ignoreMessage(QtDebugMsg, "  samplesPerTick= 5512");
    QTest::ignoreMessage(QtDebugMsg, "");
    p.updateNumbers();
}

void TestTiming::conversions_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("bpm");
    QTest::addColumn<int>("ticksPerStep");
    QTest::addColumn<qint64>("sample");
    QTest::addColumn<qint64>("tick");
    QTest::addColumn<qint64>("step");
    // 44100 Hz, 120 bpm: 5512 samples per tick.
    QTest::newRow("start") << 44100 << 120 << 16 << qint64(0) << qint64(0) << qint64(0);
    // One sample short of 5512 is still tick 0, because a sample becomes a tick only when a whole
    // tick has passed.
    QTest::newRow("just before a tick") << 44100 << 120 << 16 << qint64(5511) << qint64(0) << qint64(0);
    QTest::newRow("one tick") << 44100 << 120 << 16 << qint64(5512) << qint64(1) << qint64(0);
    QTest::newRow("one step") << 44100 << 120 << 16 << qint64(5512 * 16) << qint64(16) << qint64(1);
    // 48000 Hz, 150 bpm: 4800 samples per tick, 4 ticks per step.
    QTest::newRow("150 bpm") << 48000 << 150 << 4 << qint64(4800 * 9 + 1) << qint64(9) << qint64(2);
    // 48000 Hz, 90 bpm: 8000 samples per tick.
    QTest::newRow("90 bpm") << 48000 << 90 << 8 << qint64(8000 * 8 * 3) << qint64(24) << qint64(3);
    // -8000 samples is tick -1, but step 0 rather than -1, so division truncates toward zero for
    // negative positions.
    QTest::newRow("negative sample") << 48000 << 90 << 8 << qint64(-8000) << qint64(-1) << qint64(0);
}

void TestTiming::conversions()
{
    QFETCH(int, rate);
    QFETCH(int, bpm);
    QFETCH(int, ticksPerStep);
    QFETCH(qint64, sample);
    QFETCH(qint64, tick);
    QFETCH(qint64, step);
    Position p;
    p.samplesPerSecond = rate;
    p.beatsPerMinute = bpm;
    p.ticksPerStep = ticksPerStep;
    // updateNumbers must come after the fields are set, because Point reads samplesPerTick from
    // the Position and does not compute it itself.
    p.updateNumbers();
    Point point(sample, &p);
    QCOMPARE(point.tick(), tick);
    QCOMPARE(point.step(), step);

    // Whole steps move the tick by ticksPerStep each.
    QVERIFY(point.addSteps(2));
    QCOMPARE(point.tick(), tick + 2 * ticksPerStep);
    // Stepping back by the same count must restore the exact sample, including any leftover part
    // of a tick.
    QVERIFY(point.addSteps(-2));
    QCOMPARE(point.sample, sample);
    // Moving by zero steps reports false, meaning nothing changed.
    QVERIFY(!point.addSteps(0));
}

void TestTiming::pointWithoutProvider()
{
    // Without a provider a point falls back to 64 samples per tick and 64 ticks per step: 12353
    // samples is tick 193 and step 3, and one step adds 4096 samples.
    Point p(64 * 64 * 3 + 65, nullptr);
    QCOMPARE(p.samplesPerTick(), 64);
    QCOMPARE(p.ticksPerStep(), 64);
    QCOMPARE(p.tick(), qint64(64 * 3 + 1));
    QCOMPARE(p.step(), qint64(3));
    p.addSteps(1);
    QCOMPARE(p.sample, qint64(64 * 64 * 4 + 65));
}

// Both divisors are set to zero in turn: reading ticks and steps must give 0 and adding steps must
// refuse, without crashing.
void TestTiming::unusableNumbersDoNotDivideByZero()
{
    Position p;
    p.samplesPerTick = 0;
    p.playPos.sample = 1000;
    QCOMPARE(p.playPos.tick(), qint64(0));
    QCOMPARE(p.playPos.step(), qint64(0));
    QVERIFY(!p.playPos.addSteps(3));
    p.samplesPerTick = 10;
    p.ticksPerStep = 0;
    // With samplesPerTick 10, sample 1000 is still tick 100 even though ticksPerStep is 0; only
    // the step falls back to 0.
    QCOMPARE(p.playPos.tick(), qint64(100));
    QCOMPARE(p.playPos.step(), qint64(0));
    QVERIFY(!QString(QDebug::toString(p)).isEmpty());

    Sequencer seq = makeSequencer(1);
    // A sequencer with zero samples per tick must refuse to move the cursor, and must leave the
    // play position at 0.
    seq.position.samplesPerTick = 0;
    seq.position.sequenceEnd.sample = 1000;
    QVERIFY(!seq.moveCursorAbsolute(0, 5));
    seq.movePlayPositionAbsolute(5);
    QCOMPARE(seq.position.playPos.sample, qint64(0));
}

void TestTiming::pointDebugText()
{
    // Default Position: 64 samples per tick and 16 ticks per step, so one step is 1024 samples.
    Position p; // 64 samples per tick, 16 ticks per step
    Point point(64 * 16 * 2 + 64 * 3 + 5, &p);
    // The debug text prints each unit as a remainder within the next larger one: 2245 samples is
    // step 2, tick 3 within that step, and sample 5 within that tick.
    QCOMPARE(QDebug::toString(point), QStringLiteral("Point(sample: 5, tick: 3, step: 2)"));
    p.cursor.sample = 70;
    // Only the prefix is checked; the cursor at sample 70 shows as tick 1 and sample 6.
    QVERIFY(QDebug::toString(p).startsWith(
        "Position(beatsPerMinute: 120, ticksPerBeat: 4, ticksPerStep: 16, samplesPerSecond: 44100, "
        "samplesPerTick: 64, cursorColumn: 0, scrollStep: 0, scrollHeight: 0, cursor: Point(sample: 6, tick: 1, step: 0)"));
}

void TestTiming::wrapPlayPosition_data()
{
    // Each row gives the sequence end, loop begin, looping flag and a play position that may run
    // past the end, followed by the expected wrapped position and playing flag.
    QTest::addColumn<qint64>("end");
    QTest::addColumn<qint64>("loopBegin");
    QTest::addColumn<bool>("looping");
    QTest::addColumn<qint64>("play");
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<bool>("stillPlaying");
    // Looping from 1250 with end 1000 carries the 250 overshoot past loop begin 400, giving 650.
    QTest::newRow("loop carries overshoot") << qint64(1000) << qint64(400) << true << qint64(1250) << qint64(650) << true;
    // The loop spans 600 samples; 2300 is 1300 past the end, and 1300 mod 600 = 100, so playback
    // lands at 400 + 100 = 500.
    QTest::newRow("loop wraps many spans") << qint64(1000) << qint64(400) << true << qint64(2300) << qint64(500) << true;
    QTest::newRow("loop exactly at end") << qint64(1000) << qint64(400) << true << qint64(1000) << qint64(400) << true;
    // Without looping, playback stops and the position is clamped to the end.
    QTest::newRow("stop at end") << qint64(1000) << qint64(400) << false << qint64(1250) << qint64(1000) << false;
    // When loop begin equals end the loop is empty, so the position stays at the end and playing
    // stays true.
    QTest::newRow("empty loop") << qint64(1000) << qint64(1000) << true << qint64(1250) << qint64(1000) << true;
    QTest::newRow("before end") << qint64(1000) << qint64(400) << false << qint64(999) << qint64(999) << true;
    // An end of 0 means no end, so the position runs on unchanged.
    QTest::newRow("no end runs on") << qint64(0) << qint64(0) << false << qint64(123456) << qint64(123456) << true;
    // Marks past 32 bits check that wrapping is done in 64-bit arithmetic.
    QTest::newRow("long song") << qint64(9000000000) << qint64(3000000000) << true << qint64(9000000100)
                               << qint64(3000000100) << true;
}

void TestTiming::wrapPlayPosition()
{
    QFETCH(qint64, end);
    QFETCH(qint64, loopBegin);
    QFETCH(bool, looping);
    QFETCH(qint64, play);
    QFETCH(qint64, expected);
    QFETCH(bool, stillPlaying);
    Position p;
    p.playing = true;
    p.looping = looping;
    p.sequenceEnd.sample = end;
    p.loopBegin.sample = loopBegin;
    p.playPos.sample = play;
    p.wrapPlayPosition();
    QCOMPARE(p.playPos.sample, expected);
    QCOMPARE(p.playing, stillPlaying);
    // wrapPlayPosition also refreshes playPosCopy, and points it at this Position.
    QCOMPARE(p.playPosCopy.sample, expected);
    QCOMPARE(p.playPosCopy.provider, &p);
}

void TestTiming::copyRefersToItself()
{
    // The original lives on the heap and is destroyed before the checks, so the copies can pass
    // only if every point now refers to its own Position.
    auto original = std::make_unique<Position>();
    original->samplesPerTick = 100;
    original->cursor.sample = 1000;
    original->playPos.sample = 2500;
    // Calling wrapPlayPosition gives playPosCopy a provider, so it is included in the rebinding
    // checks.
    original->wrapPlayPosition();
    // A point that belongs to another Position is not part of the copy and keeps its own sample.
    const Point foreign(5, original.get());
    Position copy(*original);
    Position assigned;
    assigned = *original;
    original.reset();

    for (Position *p : {&copy, &assigned}) {
        QCOMPARE(p->cursor.provider, p);
        QCOMPARE(p->playPos.provider, p);
        QCOMPARE(p->playPosCopy.provider, p);
        QCOMPARE(p->sequenceBegin.provider, p);
        QCOMPARE(p->sequenceEnd.provider, p);
        QCOMPARE(p->loopBegin.provider, p);
        // 1000 samples at 100 samples per tick is tick 10, so tick() reads the copied numbers.
        QCOMPARE(p->cursor.tick(), qint64(10));
        p->samplesPerTick = 500;
        // After the copy's samplesPerTick changes to 500, 2500 samples reads as tick 5, so the
        // points follow this copy and not the destroyed original.
        QCOMPARE(p->playPos.tick(), qint64(5));
    }
    QCOMPARE(foreign.sample, qint64(5));

    // Points without a provider stay without one.
    Position fresh;
    // playPosCopy has no provider until wrapPlayPosition runs, and a copy must keep it null
    // instead of pointing it at itself.
    const Position freshCopy = fresh;
    QCOMPARE(freshCopy.playPosCopy.provider, nullptr);

    // Copies travel through QVariant as a registered type.
    const QVariant v = QVariant::fromValue(copy);
    const Position back = v.value<Position>();
    QCOMPARE(back.cursor.provider, &back);
    QCOMPARE(back.samplesPerTick, 500);
}

void TestTiming::moveCursor_data()
{
    // Each row gives the track count, visible rows, scroll and requested cell, then the clamped
    // column, step, new scroll and whether anything changed.
    QTest::addColumn<int>("tracks");
    QTest::addColumn<int>("scrollHeight");
    QTest::addColumn<int>("scrollStep");
    QTest::addColumn<int>("column");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<int>("expectedColumn");
    QTest::addColumn<qint64>("expectedStep");
    QTest::addColumn<int>("expectedScroll");
    QTest::addColumn<bool>("changed");
    // A negative step is refused, so the cursor stays at step 0 and nothing changes.
    QTest::newRow("negative step") << 3 << 20 << 0 << 0 << qint64(-5) << 0 << qint64(0) << 0 << false;
    // With 20 visible rows, step 18 fits without scrolling; step 19 scrolls by one so that one row
    // stays visible below the cursor.
    QTest::newRow("margin kept") << 3 << 20 << 0 << 0 << qint64(18) << 0 << qint64(18) << 0 << true;
    QTest::newRow("margin scrolls") << 3 << 20 << 0 << 0 << qint64(19) << 0 << qint64(19) << 1 << true;
    // A target above the view scrolls up so the cursor's step becomes the top row.
    QTest::newRow("scroll up") << 3 << 20 << 30 << 0 << qint64(12) << 0 << qint64(12) << 12 << true;
    // Column 7 of 3 tracks clamps to the last track, 2.
    QTest::newRow("column clamped high") << 3 << 20 << 0 << 7 << qint64(0) << 2 << qint64(0) << 0 << true;
    // Column -2 clamps to 0, which is where the cursor already is, so no change is reported.
    QTest::newRow("column clamped low") << 3 << 20 << 0 << -2 << qint64(0) << 0 << qint64(0) << 0 << false;
    // With no tracks the column clamps to -1, which differs from 0 and so counts as a change.
    QTest::newRow("no tracks") << 0 << 20 << 0 << 1 << qint64(0) << -1 << qint64(0) << 0 << true;
}

void TestTiming::moveCursor()
{
    QFETCH(int, tracks);
    QFETCH(int, scrollHeight);
    QFETCH(int, scrollStep);
    QFETCH(int, column);
    QFETCH(qint64, step);
    QFETCH(int, expectedColumn);
    QFETCH(qint64, expectedStep);
    QFETCH(int, expectedScroll);
    QFETCH(bool, changed);
    Sequencer seq = makeSequencer(tracks);
    seq.position.scrollHeight = scrollHeight;
    seq.position.scrollStep = scrollStep;
    QCOMPARE(seq.moveCursorAbsolute(column, step), changed);
    QCOMPARE(seq.position.cursorColumn, expectedColumn);
    QCOMPARE(seq.position.cursor.step(), expectedStep);
    // The default of 64 samples per tick and 16 ticks per step puts each step 1024 samples apart.
    QCOMPARE(seq.position.cursor.sample, expectedStep * 16 * 64);
    QCOMPARE(seq.position.scrollStep, expectedScroll);
}

void TestTiming::moveTrack_data()
{
    // Each row gives a track index and offset, then whether moveTrack should succeed and which
    // original track ends up at each slot.
    QTest::addColumn<int>("tracks");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("delta");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QList<int>>("order");
    QTest::newRow("lone track") << 1 << 0 << 1 << false << QList<int>{0};
    QTest::newRow("swap first two") << 3 << 1 << -1 << true << QList<int>{1, 0, 2};
    // Tracks 0 and 2 swap places and track 1 stays put, so the move is a swap, not a shift.
    QTest::newRow("swap far") << 3 << 0 << 2 << true << QList<int>{2, 1, 0};
    // A zero offset swaps a track with itself, which still reports success.
    QTest::newRow("with itself") << 3 << 1 << 0 << true << QList<int>{0, 1, 2};
    QTest::newRow("past end") << 3 << 2 << 1 << false << QList<int>{0, 1, 2};
    QTest::newRow("before start") << 3 << 0 << -1 << false << QList<int>{0, 1, 2};
    QTest::newRow("index outside") << 3 << 3 << -1 << false << QList<int>{0, 1, 2};
    // 1 + INT_MAX does not fit in an int; the move must be refused and the order kept.
    QTest::newRow("huge delta") << 3 << 1 << 2147483647 << false << QList<int>{0, 1, 2};
}

void TestTiming::moveTrack()
{
    QFETCH(int, tracks);
    QFETCH(int, index);
    QFETCH(int, delta);
    QFETCH(bool, moved);
    QFETCH(QList<int>, order);
    Sequencer seq = makeSequencer(tracks);
    // The track list is copied before the move so each slot can be compared with the track that
    // was first at the expected index.
    const auto before = seq.tracks;
    QCOMPARE(seq.moveTrack(index, delta), moved);
    for (int i = 0; i < order.size(); ++i)
        QCOMPARE(seq.tracks.at(i), before.at(order.at(i)));
}

void TestTiming::movePlayPosition_data()
{
    QTest::addColumn<qint64>("begin");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<qint64>("tick");
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<bool>("changed");
    // Each row gives begin and end in samples and a target tick; at 64 samples per tick, tick 10
    // is sample 640.
    QTest::newRow("inside") << qint64(0) << qint64(6400) << qint64(10) << qint64(640) << true;
    QTest::newRow("negative tick") << qint64(0) << qint64(6400) << qint64(-3) << qint64(0) << false;
    // Tick 3 is sample 192, before begin 1280, so it is clamped up to the begin.
    QTest::newRow("before begin") << qint64(1280) << qint64(6400) << qint64(3) << qint64(1280) << true;
    // Tick 500 is sample 32000, past end 6400, so it is clamped down to the end.
    QTest::newRow("after end") << qint64(0) << qint64(6400) << qint64(500) << qint64(6400) << true;
    // With an end of 0 the position stays at 0, and no change is reported.
    QTest::newRow("no end") << qint64(0) << qint64(0) << qint64(500) << qint64(0) << false;
}

void TestTiming::movePlayPosition()
{
    QFETCH(qint64, begin);
    QFETCH(qint64, end);
    QFETCH(qint64, tick);
    QFETCH(qint64, expected);
    QFETCH(bool, changed);
    Sequencer seq = makeSequencer(1);
    seq.position.sequenceBegin.sample = begin;
    seq.position.sequenceEnd.sample = end;
    QCOMPARE(seq.movePlayPositionAbsolute(tick), changed);
    QCOMPARE(seq.position.playPos.sample, expected);
    // A second move to the same place changes nothing.
    QVERIFY(!seq.movePlayPositionAbsolute(tick));
}

void TestTiming::markers()
{
    Sequencer seq = makeSequencer(1);
    Position &p = seq.position;
    // One step is 16 ticks of 64 samples, or 1024 samples.
    const qint64 step = 16 * 64;

    // Begin past the end pushes the end one step on and drags the loop begin.
    p.cursor.sample = 4 * step;
    QVERIFY(seq.setSequenceBegin());
    QCOMPARE(p.sequenceBegin.sample, 4 * step);
    QCOMPARE(p.sequenceEnd.sample, 5 * step);
    QCOMPARE(p.loopBegin.sample, 4 * step);
    // Setting the begin again at the same place reports no change.
    QVERIFY(!seq.setSequenceBegin());

    // End on the begin step sends the begin to the start.
    p.cursor.sample = 4 * step;
    seq.setSequenceEnd();
    QCOMPARE(p.sequenceBegin.sample, qint64(0));
    QCOMPARE(p.sequenceEnd.sample, 4 * step);

    // Loop begin after the end pushes the end.
    p.cursor.sample = 6 * step;
    // Putting the loop begin on or after the end moves the end one step after it, from step 4 to
    // step 7.
    QVERIFY(seq.setLoopBegin());
    QCOMPARE(p.loopBegin.sample, 6 * step);
    QCOMPARE(p.sequenceEnd.sample, 7 * step);

    // End before the loop begin pulls the loop begin one step before it.
    p.cursor.sample = 5 * step;
    QVERIFY(seq.setSequenceEnd());
    QCOMPARE(p.sequenceEnd.sample, 5 * step);
    // The end moves to step 5 while the loop begin is at 6, so the loop begin is pulled back to
    // step 4.
    QCOMPARE(p.loopBegin.sample, 4 * step);

    // Loop begin before the sequence begin moves the begin.
    p.cursor.sample = 2 * step;
    QVERIFY(seq.setSequenceBegin());
    p.cursor.sample = 1 * step;
    QVERIFY(seq.setLoopBegin());
    // The loop begin goes to step 1 while the sequence begin is at 2, so the sequence begin
    // follows it to 1.
    QCOMPARE(p.sequenceBegin.sample, 1 * step);
    QCOMPARE(p.loopBegin.sample, 1 * step);

    // End before the begin moves the begin one step before the end.
    p.cursor.sample = 5 * step;
    QVERIFY(seq.setSequenceBegin());
    p.cursor.sample = 3 * step;
    QVERIFY(seq.setSequenceEnd());
    // The end moves to step 3 while the begin is at 5, so the begin is pulled back to step 2.
    QCOMPARE(p.sequenceBegin.sample, 2 * step);
    QCOMPARE(p.sequenceEnd.sample, 3 * step);
}

// An end at sample 0 cannot push the begin and loop begin a step before it; they stop at 0 instead
// of going negative.
void TestTiming::markersStayAtOrAfterStart()
{
    Sequencer seq = makeSequencer(1);
    Position &p = seq.position;
    const qint64 step = 16 * 64;
    p.sequenceBegin.sample = 3 * step;
    p.loopBegin.sample = 3 * step;
    p.sequenceEnd.sample = 6 * step;
    p.cursor.sample = 0;
    QVERIFY(seq.setSequenceEnd());
    QCOMPARE(p.sequenceEnd.sample, qint64(0));
    QCOMPARE(p.sequenceBegin.sample, qint64(0));
    QCOMPARE(p.loopBegin.sample, qint64(0));
}

void TestTiming::entryAtOrBefore_data()
{
    QTest::addColumn<int>("cells");
    QTest::addColumn<QList<int>>("filled");
    QTest::addColumn<qint64>("tick");
    // Each row gives the cell count, the filled cells and a tick, then the index of the nearest
    // filled cell at or before it.
    QTest::addColumn<qint64>("expected"); // -1: none
    // A tick past the last cell still finds the last filled cell, 3.
    QTest::newRow("far past the end") << 10 << QList<int>{3} << qint64(100) << qint64(3);
    QTest::newRow("on the entry") << 10 << QList<int>{3, 7} << qint64(7) << qint64(7);
    QTest::newRow("between entries") << 10 << QList<int>{3, 7} << qint64(6) << qint64(3);
    QTest::newRow("before first") << 10 << QList<int>{3} << qint64(2) << qint64(-1);
    QTest::newRow("empty track") << 10 << QList<int>{} << qint64(5) << qint64(-1);
    QTest::newRow("no cells") << 0 << QList<int>{} << qint64(0) << qint64(-1);
    // A negative tick comes before every cell, so nothing is found even though cell 0 is filled.
    QTest::newRow("negative tick") << 10 << QList<int>{0} << qint64(-1) << qint64(-1);
    // 2^40 is far past the 10 cells and still finds cell 9.
    QTest::newRow("huge tick") << 10 << QList<int>{9} << (qint64(1) << 40) << qint64(9);
}

void TestTiming::entryAtOrBefore()
{
    QFETCH(int, cells);
    QFETCH(QList<int>, filled);
    QFETCH(qint64, tick);
    QFETCH(qint64, expected);
    SequencerTrack track(nullptr);
    auto pattern = std::make_shared<Pattern>("00", nullptr, 4);
    // Resizing creates empty cells; only the cells in filled get a pattern.
    track.entries.resize(cells);
    for (int i : filled)
        track.setPattern(i, pattern);
    // at is written only when an entry is found, so the -1 preset is not used as the result.
    qint64 at = -1;
    const std::shared_ptr<Entry> entry = track.entryAtOrBefore(tick, &at);
    QCOMPARE(entry ? at : qint64(-1), expected);
    if (entry) {
        QCOMPARE(entry->pattern, pattern);
        // The overload without the out-parameter must return the same entry.
        QCOMPARE(track.entryAtOrBefore(tick), entry);
    }
}

void TestTiming::insertAndRemoveEntries()
{
    SequencerTrack track(nullptr);
    auto pattern = std::make_shared<Pattern>("00", nullptr, 4);
    track.entries.resize(10);
    // Inserting at 12 in a 10-cell track grows the track past its old end, leaving the cells
    // between empty.
    track.insertEntries(12, 2, pattern);
    QCOMPARE(track.entries.size(), 17);
    QCOMPARE(track.entries.at(12)->pattern, pattern);
    QCOMPARE(track.entries.at(13)->type, Entry::TypePattern);
    // Each inserted cell gets its own Entry, though both hold the same pattern.
    QVERIFY(track.entries.at(12) != track.entries.at(13));
    QVERIFY(!track.entries.at(14));
    QVERIFY(!track.entries.at(11));

    // Inserting inside shifts the later cells.
    track.setBreak(2);
    // Three empty cells inserted at 1 shift the break from 2 to 5 and the patterns from 12 to 15.
    track.insertEntries(1, 3, nullptr);
    QCOMPARE(track.entries.size(), 20);
    QCOMPARE(track.entries.at(5)->type, Entry::TypeBreak);
    QVERIFY(!track.entries.at(1) && !track.entries.at(3));
    QCOMPARE(track.entries.at(15)->pattern, pattern);

    // A break is found like a pattern.
    qint64 at = -1;
    // Cells 6 to 9 are empty, so looking back from 9 finds the break at 5.
    QCOMPARE(track.entryAtOrBefore(9, &at)->type, Entry::TypeBreak);
    QCOMPARE(at, qint64(5));

    // Removing cells 4 and 5 takes out the break, and the pattern moves from 15 to 13.
    track.removeEntries(4, 2);
    QCOMPARE(track.entries.size(), 18);
    QCOMPARE(track.entries.at(13)->pattern, pattern);
    // A count past the end removes only what is there, leaving 10 cells.
    track.removeEntries(10, 100);
    QCOMPARE(track.entries.size(), 10);

    // Emptying a cell with a null pattern.
    track.setPattern(7, pattern);
    // A null pattern empties the cell rather than storing an entry with no pattern.
    track.setPattern(7, nullptr);
    QVERIFY(!track.entries.at(7));
    // Setting cell 12 of a 10-cell track, even to null, grows the track to 13 cells.
    track.setPattern(12, nullptr);
    QCOMPARE(track.entries.size(), 13);
}

void TestTiming::longSequencesDoNotOverflow()
{
    Sequencer seq = makeSequencer(1);
    Position &p = seq.position;
    // 44100 Hz at 4 ticks per beat and 120 bpm gives 5512 samples per tick.
    p.updateNumbers(); // 5512 samples per tick
    // An end at 2^50 samples leaves room for the large target below without clamping.
    p.sequenceEnd.sample = qint64(1) << 50;
    const qint64 tick = 3000000000LL; // beyond 32 bits once in samples, and as a tick
    // 3e9 ticks times 5512 is about 1.65e13 samples, so both the tick and the sample need 64 bits.
    QVERIFY(seq.movePlayPositionAbsolute(tick));
    QCOMPARE(p.playPos.sample, tick * 5512);
    QCOMPARE(p.playPos.tick(), tick);
    QCOMPARE(p.playPos.step(), tick / 16);

    QVERIFY(seq.moveCursorAbsolute(0, 1000000));
    // One million steps is 16e6 ticks, or 8.8e10 samples.
    QCOMPARE(p.cursor.sample, qint64(1000000) * 16 * 5512);
    QCOMPARE(p.cursor.step(), qint64(1000000));
    // Adding steps on a position this large must also stay in 64-bit arithmetic.
    QVERIFY(p.cursor.addSteps(1000000));
    QCOMPARE(p.cursor.step(), qint64(2000000));
}

void TestTiming::tempoChangeKeepsTicks_data()
{
    // Each row gives a new ticks per beat and tempo, and the samples per tick that should follow.
    QTest::addColumn<int>("ticksPerBeat");
    QTest::addColumn<int>("bpm");
    QTest::addColumn<int>("samplesPerTick");
    // From 44100 Hz, 16 ticks per beat, 120 bpm: 1378 samples per tick.
    QTest::newRow("one bpm more") << 16 << 121 << 1366;
    QTest::newRow("much slower") << 16 << 30 << 5512;
    QTest::newRow("fewer ticks per beat") << 4 << 120 << 5512;
    // 44100 * 60 / (64 * 120) = 344.5, truncated to 344.
    QTest::newRow("more ticks per beat") << 64 << 120 << 344;
    QTest::newRow("unchanged") << 16 << 120 << 1378;
    // A zero tempo keeps 1378, so every point must keep its sample.
    QTest::newRow("unusable tempo changes nothing") << 16 << 0 << 1378;
}

void TestTiming::tempoChangeKeepsTicks()
{
    QFETCH(int, ticksPerBeat);
    QFETCH(int, bpm);
    QFETCH(int, samplesPerTick);
    Position p;
    p.ticksPerBeat = 16;
    // 44100 * 60 / (16 * 120) = 1378.125, so samples per tick is 1378.
    p.updateNumbers();
    QCOMPARE(p.samplesPerTick, 1378);
    // Each point: whole ticks and a share of the next one.
    struct Mark {
        Point *point;
        qint64 ticks;
        int part; // of 1378
    };
    // Each point sits at a whole tick plus part of the next one, so the test can check how
    // updateNumbers rescales every marker.
    const Mark marks[] = {{&p.cursor, 48, 0}, {&p.playPos, 21, 689}, {&p.sequenceBegin, 16, 0},
                          {&p.sequenceEnd, 64, 0}, {&p.loopBegin, 32, 1377}};
    for (const Mark &m : marks)
        m.point->sample = m.ticks * 1378 + m.part;
    p.ticksPerBeat = ticksPerBeat;
    p.beatsPerMinute = bpm;
    p.updateNumbers();
    QCOMPARE(p.samplesPerTick, samplesPerTick);
    for (const Mark &m : marks) {
        QCOMPARE(m.point->tick(), m.ticks);
        // Each point keeps its tick and scales its leftover by the new samples per tick: playPos
        // at 21 ticks plus 689 becomes 21 * 1366 + 689 * 1366 / 1378 = 28686 + 683.
        QCOMPARE(m.point->sample, m.ticks * samplesPerTick + qint64(m.part) * samplesPerTick / 1378);
    }
}

void TestTiming::tempoFromSamplesPerTick_data()
{
    // Each row gives a rate, samples per tick and the present ticks per beat, then the ticks per
    // beat, tempo and samples per tick that matchTempoToSamplesPerTick should produce.
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("samplesPerTick");
    QTest::addColumn<int>("presentTicksPerBeat");
    QTest::addColumn<int>("ticksPerBeat");
    QTest::addColumn<int>("bpm");
    QTest::addColumn<int>("samplesPerTickAfter");
    // 44100 * 60 / (16 * 140) = 1181.25, so 140 bpm at 16 ticks per beat gives 1181.
    QTest::newRow("140 at 16") << 44100 << 1181 << 16 << 16 << 140 << 1181;
    QTest::newRow("120 at 16") << 44100 << 1378 << 16 << 16 << 120 << 1378;
    // 5512 samples per tick at 16 ticks per beat means 480 ticks per minute, or 30 bpm; the
    // present ticks per beat is kept when a whole tempo fits.
    QTest::newRow("120 at 4, shown at 16") << 44100 << 5512 << 16 << 16 << 30 << 5512;
    QTest::newRow("120 at 4, shown at 4") << 44100 << 5512 << 4 << 4 << 120 << 5512;
    // No whole tempo at 16 ticks per beat gives 1000, so ticks per beat changes: 14 * 189 = 2646
    // ticks per minute, and 2646000 / 2646 = 1000 exactly.
    QTest::newRow("no whole tempo at 16") << 44100 << 1000 << 16 << 14 << 189 << 1000;
    QTest::newRow("48 kHz") << 48000 << 6000 << 4 << 4 << 120 << 6000;
    // An impossible value settles on the nearest tempo, 1 bpm at 16 ticks per beat, which gives
    // 2646000 / 16 = 165375 samples per tick.
    QTest::newRow("damaged: nearest tempo") << 44100 << 1000000000 << 16 << 16 << 1 << 165375;
}

void TestTiming::tempoFromSamplesPerTick()
{
    QFETCH(int, rate);
    QFETCH(int, samplesPerTick);
    QFETCH(int, presentTicksPerBeat);
    QFETCH(int, ticksPerBeat);
    QFETCH(int, bpm);
    QFETCH(int, samplesPerTickAfter);
    Position p;
    p.samplesPerSecond = rate;
    p.ticksPerBeat = presentTicksPerBeat;
    // 77 is a placeholder tempo that matchTempoToSamplesPerTick must replace in every row.
    p.beatsPerMinute = 77;
    p.samplesPerTick = samplesPerTick;
    p.matchTempoToSamplesPerTick();
    QCOMPARE(p.ticksPerBeat, ticksPerBeat);
    QCOMPARE(p.beatsPerMinute, bpm);
    QCOMPARE(p.samplesPerTick, samplesPerTickAfter);
    // What the numbers give is what the song plays at.
    p.updateNumbers();
    QCOMPARE(p.samplesPerTick, samplesPerTickAfter);
}

// Test entry point for TestTiming, run without a GUI; the moc include that follows supplies the
// meta-object code for the Q_OBJECT class declared in this .cpp.
VANTOR_TEST_GUILESS_MAIN(TestTiming)
#include "tst_timing.moc"
