/*
 * Splits a point's sample position by its provider's rates, and formats step and tick zero-padded.
 */
#include "tracker/app/StepTick.h"

#include "tracker/engine/song/Point.h"

StepTick StepTick::of(const Point &point)
{
    StepTick result;
    const qint64 ticksPerStep = point.ticksPerStep();
    const qint64 samplesPerTick = point.samplesPerTick();
    if (ticksPerStep <= 0 || samplesPerTick <= 0)
        return result;
    result.valid = true;
    // With 4 ticks per step, 100 samples per tick and sample 1250: step 3, tick 12 % 4 = 0, sample
    // 50, text 0003:00.
    result.step = point.sample / (ticksPerStep * samplesPerTick);
    result.tick = (point.sample / samplesPerTick) % ticksPerStep;
    result.sample = point.sample % samplesPerTick;
    return result;
}

QString StepTick::text() const
{
    if (!valid)
        return QStringLiteral("----:--");
    return QStringLiteral("%1:%2").arg(step, 4, 10, QLatin1Char('0')).arg(tick, 2, 10, QLatin1Char('0'));
}
