/*
 * Answers the processors' transport and timing queries from the Position the context points at,
 * and gives 0 or false when there is none. sequenceStep maps the play position into the sequence
 * and folds positions past its end back into the loop.
 */
#include "tracker/engine/player/KeltContext.h"

#include "tracker/engine/song/Position.h"

namespace kelt {

namespace {
qint64 steps(const Point &p)
{
    const qint64 size = p.samplesPerStep();
    return size > 0 ? p.sample / size : 0;
}
} // namespace

int Context::ticksPerStep() const { return position ? position->ticksPerStep : 0; }
int Context::samplesPerTick() const { return position ? position->samplesPerTick : 0; }
bool Context::isPlaying() const { return position && position->playing; }
bool Context::isLooping() const { return position && position->looping; }
bool Context::isRecording() const { return position && position->recording; }
int Context::playStep() const { return position ? int(steps(position->playPos)) : 0; }
int Context::playTick() const { return position ? int(position->playPos.tick()) : 0; }
int Context::playSample() const { return position ? int(position->playPos.sample) : 0; }

int Context::sequenceStep() const
{
    if (!position)
        return 0;
    // A play position before the start counts as step 0.
    const qint64 p = std::max<qint64>(steps(position->playPos), 0);
    const qint64 begin = steps(position->sequenceBegin);
    const qint64 end = steps(position->sequenceEnd);
    const qint64 loop = steps(position->loopBegin);
    const qint64 span = end - begin;
    const qint64 loopSpan = end - loop;
    // Example: begin 0, loop begin 4 and end 16 steps give span 16 and loopSpan 12, so p 20 maps
    // to 4 + (20 - 16) % 12 = 8. An empty loop pins the step to the loop start.
    if (p >= span)
        return loopSpan > 0 ? int(loop + (p - end) % loopSpan) : int(loop);
    return int(begin + p);
}

} // namespace kelt
