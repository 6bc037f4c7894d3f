/*
 * Produces the dribble with two independent random walks, one for pitch and one for level. When a
 * walk's countdown runs out it draws a new target in 0 ... 1 and a new interval. Every sample it
 * glides toward that target through a one-pole smoother. The pitch maps linearly onto minFrequency
 * ... maxFrequency and sets the step of a sine phase.
 */
#include "tracker/engine/dsp/DribbleUnit.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

int DribbleUnit::random15()
{
    // glibc's rand() reaches 2^31 - 1; keep the 0 ... 32767 range the unit is built for.
    return std::rand() & 0x7FFF;
}

// The periods are 50 ms and 80 ms in samples. Both countdowns start at 0, so the first tick draws
// fresh targets at once.
DribbleUnit::DribbleUnit(double rate)
    : Unit<double>(rate), pitchPeriod(static_cast<int32_t>(std::floor(rate * 0.05))),
      levelPeriod(static_cast<int32_t>(std::floor(rate * 0.08)))
{
    pitchTarget = pitch = random15() / 32767.0;
    levelTarget = level = random15() / 32767.0;
}

double DribbleUnit::tick()
{
    constexpr double TwoPi = 2.0 * std::numbers::pi;
    if (--pitchCountdown < 1) {
        pitchTarget = random15() / 32767.0;
        // The next interval falls in pitchPeriod/2 ... 1.5 pitchPeriod samples. At 44100 Hz the
        // period is 2205, which gives 1102 ... 3307.
        pitchCountdown = static_cast<int32_t>(std::floor(pitchPeriod * random15() / 32767.0))
                         + pitchPeriod / 2;
    }
    // At smoothing 0.001 the pitch closes 0.1% of the gap each sample, a time constant near 1000
    // samples.
    pitch = pitchTarget * pitchSmoothing + (1.0 - pitchSmoothing) * pitch;
    if (--levelCountdown < 1) {
        levelTarget = random15() / 32767.0;
        levelCountdown = static_cast<int32_t>(std::floor(levelPeriod * random15() / 32767.0))
                         + levelPeriod / 2;
    }
    level = levelTarget * levelSmoothing + (1.0 - levelSmoothing) * level;
    const double f = (maxFrequency - minFrequency) * pitch + minFrequency;
    phase += TwoPi * f / sampleRate;
    // One subtraction is enough while each step stays under 2 pi; with the default 2000 Hz ceiling
    // at 44100 Hz it does.
    if (phase >= TwoPi)
        phase -= TwoPi;
    return std::sin(phase) * level;
}
