#pragma once

#include "tracker/engine/dsp/Unit.h"

#include <cmath>

// Naive pulse wave: +amplitude while the phase is below width, else -amplitude.
class Pulse : public Unit<double> {
public:
    explicit Pulse(double rate = 44100.0) : Unit<double>(rate) {}

    double tick() override
    {
        phase += frequency / sampleRate;
        const double out = phase < width ? amplitude : -amplitude;
        // Same result as subtracting 1 while above 1, in one step for any frequency.
        if (phase > 1.0)
            phase -= std::ceil(phase) - 1.0;
        return out;
    }

    double frequency = 440.0;
    double amplitude = 1.0;
    double width = 0.5;
    double phase = 0.0;
};
