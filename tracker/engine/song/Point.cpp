/*
 * Converts a sample count to ticks and steps with the provider's numbers. Without a provider each
 * number is 64, so a step is 4096 samples.
 */
#include "tracker/engine/song/Point.h"

#include "tracker/engine/song/GranularityProvider.h"

#include <QDebug>

int Point::ticksPerStep() const
{
    return provider ? provider->ticksPerStep() : 64;
}

int Point::samplesPerTick() const
{
    return provider ? provider->samplesPerTick() : 64;
}

qint64 Point::samplesPerStep() const
{
    return qint64(ticksPerStep()) * qint64(samplesPerTick());
}

qint64 Point::tick() const
{
    const qint64 spt = samplesPerTick();
    // Integer division truncates toward zero. With 64 samples per tick, sample 130 is tick 2 and
    // sample −10 is tick 0.
    return spt > 0 ? sample / spt : 0;
}

qint64 Point::step() const
{
    const qint64 sps = samplesPerStep();
    return sps > 0 ? sample / sps : 0;
}

bool Point::addSteps(int steps)
{
    // Moving zero steps, or moving with a step of 0 samples, leaves the tick alone and returns
    // false.
    const qint64 before = tick();
    sample += qint64(steps) * samplesPerStep();
    return tick() != before;
}

QDebug operator<<(QDebug debug, const Point &point)
{
    QDebugStateSaver saver(debug);
    const qint64 spt = point.samplesPerTick();
    const qint64 tps = point.ticksPerStep();
    // The sample is printed within its tick and the tick within its step. The step is printed
    // whole.
    debug.nospace() << "Point(sample: " << (spt > 0 ? point.sample % spt : point.sample)
                    << ", tick: " << (tps > 0 ? point.tick() % tps : point.tick())
                    << ", step: " << point.step() << ")";
    return debug;
}
