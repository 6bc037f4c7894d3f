/*
 * Drives the ding: start() retunes the band-pass to the new pitch and loads the envelope from
 * level. Each tick() then filters a square wave and scales it by an envelope that shrinks by decay
 * every sample, until the unit switches itself off.
 */
#include "tracker/engine/dsp/DingUnit.h"

#include <cmath>

DingUnit::DingUnit(double rate)
    : Unit<double>(rate), filter(rate, Biquad::BandPass, 880.0 / rate, 4.0, 0.0)
{
}

void DingUnit::tuneFilter()
{
    filter.setup(sampleRate, Biquad::BandPass, frequency / sampleRate, 4.0, 0.0);
}

void DingUnit::start(double hz)
{
    frequency = hz;
    tuneFilter();
    phase = 0.0;
    active = true;
    envelope = level;
}

double DingUnit::tick()
{
    if (!active)
        return 0.0;
    // floor keeps the phase in 0 ... 1 even when one step spans several cycles.
    phase += frequency / sampleRate;
    phase -= std::floor(phase);
    const double x = phase < 0.5 ? 1.0 : -1.0;
    const double y = filter.process(x);
    const double e = envelope;
    envelope = decay * e;
    // With decay 0.99998 and level 0.8 the envelope falls below 0.0001 after about 449,000
    // samples, roughly 10 s at 44100 Hz.
    if (decay * e < 0.0001) {
        active = false;
        envelope = 0.0;
    }
    // Returns the envelope from before this step's decay, so the sample that trips the threshold
    // still sounds at its previous level.
    return e * y;
}
