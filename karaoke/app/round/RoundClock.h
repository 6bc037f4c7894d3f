#pragma once

#include <QtGlobal>

#include <functional>

class Track;

// The wall clock of a round's views, badges and players (ms since the epoch). Tests replace
// it by their own. Main thread only.
qint64 roundNow();
// A null function restores the wall clock.
void setRoundClockSource(std::function<qint64()> source);

// The clock a round's view keeps: ms since the view got its track plus a skip offset, frozen
// while paused. The beat is (clock - gap) x bpm / 60000.
struct ViewClock {
    qint64 startMs = roundNow();
    qint64 skipMs = 0;
    double liveClock = 0.0;
    double shownClock = 0.0;
    double frozenClock = 0.0;
    double beat = 0.0;
    bool paused = false;

    // Starts again at 0 without a skip.
    void restart();
    // Brings the clock and the beat to now.
    void advance(const Track *track);
    // Freezes at the current clock, or resumes from where it stood.
    void setPaused(bool pause, const Track *track);
    // Moves the clock so that it stands at `clockMs`; returns the amount moved.
    qint64 skipTo(double clockMs, const Track *track);
};
