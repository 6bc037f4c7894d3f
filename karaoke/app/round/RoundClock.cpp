/*
 * Supplies the round's time source and keeps a view's clock on it: roundNow reads a replaceable
 * function, falling back to the wall clock. Each ViewClock change advances before and after, so
 * frozen values and offsets come from one instant.
 */
#include "karaoke/app/round/RoundClock.h"

#include "karaoke/library/Track.h"

#include <QDateTime>

namespace {
std::function<qint64()> &clockSource()
{
    static std::function<qint64()> source;
    return source;
}
} // namespace

qint64 roundNow()
{
    const auto &source = clockSource();
    return source ? source() : QDateTime::currentMSecsSinceEpoch();
}

void setRoundClockSource(std::function<qint64()> source)
{
    clockSource() = std::move(source);
}

void ViewClock::restart()
{
    startMs = roundNow();
    skipMs = 0;
    liveClock = shownClock = frozenClock = 0.0;
}

void ViewClock::advance(const Track *track)
{
    liveClock = double(roundNow() - startMs + skipMs);
    shownClock = paused ? frozenClock : liveClock;
    beat = track ? (shownClock - track->gap) * track->bpm / 60000.0 : 0.0;
}

void ViewClock::setPaused(bool pause, const Track *track)
{
    advance(track);
    if (pause && !paused) {
        paused = true;
        frozenClock = liveClock;
    } else if (!pause && paused) {
        paused = false;
        // Moving the start by the time spent frozen brings liveClock back to frozenClock: frozen
        // at 5000 with live at 8000 moves startMs 3000 later, so the clock resumes at 5000.
        startMs += qint64(liveClock - frozenClock);
    }
    advance(track);
}

qint64 ViewClock::skipTo(double clockMs, const Track *track)
{
    advance(track);
    const qint64 amount = qint64(clockMs - shownClock);
    skipMs += amount;
    // A paused clock shows frozenClock, so the skip has to move it too.
    if (paused)
        frozenClock += double(amount);
    advance(track);
    return amount;
}
