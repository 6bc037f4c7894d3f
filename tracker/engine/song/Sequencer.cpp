/*
 * Sequencer edits. It owns the track list and a Position, moves the cursor and the play position,
 * and sets the sequence and loop markers. The marker setters keep sequenceBegin at or before
 * loopBegin, and loopBegin before sequenceEnd. Each method that returns true taints the owning
 * song while it exists; addTrack always taints. Steps come from the cursor's provider, so markers
 * copied from the cursor share its numbers.
 */
#include "tracker/engine/song/Sequencer.h"

#include "appkit/ThisPointerGuard.h"

#include "tracker/engine/song/SequencerTrack.h"
#include "tracker/engine/song/Song.h"

#include <algorithm>
#include <limits>

namespace {
// A marker moved back one step never goes before the start of the song.
void stepBack(Point &point)
{
    // Stepping back from step 0 would go negative, so the result is clamped to the song start.
    point.addSteps(-1);
    if (point.sample < 0)
        point.sample = 0;
}
} // namespace

Sequencer::Sequencer(const std::shared_ptr<Song> &song) : song(song) {}

void Sequencer::taint(const QString &reason) const
{
    ThisPointerGuard guard(this);
    if (const std::shared_ptr<Song> owner = song.lock())
        owner->taint(reason);
}

void Sequencer::addTrack(const std::shared_ptr<kelt::Node> &node)
{
    ThisPointerGuard guard(this);
    tracks.append(std::make_shared<SequencerTrack>(node));
    taint(QStringLiteral("addTrack"));
}

bool Sequencer::moveTrack(int index, int delta)
{
    ThisPointerGuard guard(this);
    // Computed in 64 bits, so index + delta cannot overflow.
    const qint64 other = qint64(index) + delta;
    if (index < 0 || index >= tracks.size() || other < 0 || other >= tracks.size())
        return false;
    // The two tracks swap places; a delta of ±1 moves a track one slot.
    tracks.swapItemsAt(index, qsizetype(other));
    taint(QStringLiteral("moveTrack"));
    return true;
}

bool Sequencer::moveCursorAbsolute(int column, qint64 step)
{
    ThisPointerGuard guard(this);
    Position &p = position;
    const int oldColumn = p.cursorColumn;
    const qint64 oldStep = p.cursor.step();
    // The editor's scroll position is an int.
    step = std::clamp<qint64>(step, 0, std::numeric_limits<int>::max() / 2);

    // Scrolling keeps the cursor in view with two rows to spare. With height 20 and scroll 0, step
    // 19 moves the scroll to 1.
    if (step < p.scrollStep)
        p.scrollStep = int(step);
    if (step >= qint64(p.scrollStep) + p.scrollHeight - 2)
        p.scrollStep = int(step - p.scrollHeight + 2);

    p.cursor.sample = step * p.cursor.samplesPerStep();
    // The column is clamped to the tracks. With no tracks it becomes −1.
    p.cursorColumn = std::min<int>(std::max(column, 0), int(tracks.size()) - 1);

    // Moves within the same step do not count as changes.
    const bool changed = p.cursor.step() != oldStep || p.cursorColumn != oldColumn;
    if (changed)
        taint(QStringLiteral("moveCursorAbsolute"));
    return changed;
}

bool Sequencer::movePlayPositionAbsolute(qint64 tick)
{
    ThisPointerGuard guard(this);
    Position &p = position;
    const qint64 oldTick = p.playPos.tick();
    tick = std::max<qint64>(tick, 0);
    p.playPos.sample = tick * p.playPos.samplesPerTick();
    // Clamped to the sequence. The end check runs last, so the end marker wins if it lies before
    // the begin marker.
    if (p.playPos.sample < p.sequenceBegin.sample)
        p.playPos = p.sequenceBegin;
    if (p.playPos.sample > p.sequenceEnd.sample)
        p.playPos = p.sequenceEnd;
    const bool changed = p.playPos.tick() != oldTick;
    if (changed)
        taint(QStringLiteral("movePlayPositionAbsolute"));
    return changed;
}

bool Sequencer::setSequenceBegin()
{
    ThisPointerGuard guard(this);
    Position &p = position;
    const qint64 old = p.sequenceBegin.sample;
    p.sequenceBegin = p.cursor;
    // The end is pushed one step past the new begin, so the sequence never becomes empty.
    if (p.sequenceBegin.sample >= p.sequenceEnd.sample) {
        p.sequenceEnd = p.sequenceBegin;
        p.sequenceEnd.addSteps(1);
    }
    // The loop start never lies before the sequence begin.
    if (p.sequenceBegin.sample >= p.loopBegin.sample)
        p.loopBegin = p.sequenceBegin;
    const bool changed = p.sequenceBegin.sample != old;
    if (changed)
        taint(QStringLiteral("setSequenceBegin"));
    return changed;
}

bool Sequencer::setSequenceEnd()
{
    ThisPointerGuard guard(this);
    Position &p = position;
    const qint64 old = p.sequenceEnd.sample;
    p.sequenceEnd = p.cursor;
    // An end placed on the begin resets the begin to the song start.
    if (p.sequenceBegin.sample == p.sequenceEnd.sample) {
        p.sequenceBegin.sample = 0;
    } else if (p.sequenceEnd.sample < p.sequenceBegin.sample) {
        p.sequenceBegin = p.sequenceEnd;
        stepBack(p.sequenceBegin);
    }
    bool changed;
    // A loop start past the new end is pulled one step before it. This counts as a change even
    // when the end marker itself did not move.
    if (p.sequenceEnd.sample < p.loopBegin.sample) {
        p.loopBegin = p.sequenceEnd;
        stepBack(p.loopBegin);
        changed = true;
    } else {
        changed = p.sequenceEnd.sample != old;
    }
    if (changed)
        taint(QStringLiteral("setSequenceEnd"));
    return changed;
}

bool Sequencer::setLoopBegin()
{
    ThisPointerGuard guard(this);
    Position &p = position;
    const qint64 old = p.loopBegin.sample;
    p.loopBegin = p.cursor;
    // The loop start drags the sequence begin back, or pushes the end one step past itself.
    if (p.loopBegin.sample < p.sequenceBegin.sample) {
        p.sequenceBegin = p.loopBegin;
    } else if (p.loopBegin.sample >= p.sequenceEnd.sample) {
        p.sequenceEnd = p.loopBegin;
        p.sequenceEnd.addSteps(1);
    }
    const bool changed = p.loopBegin.sample != old;
    if (changed)
        taint(QStringLiteral("setLoopBegin"));
    return changed;
}
