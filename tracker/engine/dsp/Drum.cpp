/*
 * Renders the drum one sample per tick. A linear attack-decay envelope is smoothed by a one-pole
 * filter and multiplies a sine. The sine's phase step sweeps linearly from startStep to endStep as
 * time approaches length.
 */
#include "tracker/engine/dsp/Drum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

double Drum::tick()
{
    time += 1.0;
    if (time < attack)
        envelope = time / attack;
    else if (time < length)
        envelope = 1.0 - (time - attack) / decay;
    else
        envelope = 0.0;
    smoothedEnvelope = 0.99 * smoothedEnvelope + 0.01 * envelope;
    const double p = std::min(1.0, time / length);
    const double step = (1.0 - p) * startStep + p * endStep;
    phase = std::fmod(phase + step, 2.0 * std::numbers::pi);
    return smoothedEnvelope * std::sin(phase);
}

void Drum::hit()
{
    time = 0.0;
    phase = 0.0;
    // Zeroing the smoothed envelope makes each hit rise from silence, even if the previous one was
    // still sounding.
    smoothedEnvelope = 0.0;
}
