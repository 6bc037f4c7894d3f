#pragma once

#include "tracker/engine/dsp/Unit.h"

#include <cmath>

// Naive rising sawtooth from -amplitude to +amplitude; increment is in cycles per sample.
class Saw : public Unit<double> {
public:
    explicit Saw(double rate = 44100.0, double increment = 440.0 / 44100.0)
        : Unit<double>(rate), increment(increment)
    {
    }

    double tick() override
    {
        phase += increment;
        const double out = (2.0 * phase - 1.0) * amplitude;
        // Same result as subtracting 1 while above 1, in one step for any increment.
        if (phase > 1.0)
            phase -= std::ceil(phase) - 1.0;
        return out;
    }

    double phase = 0.0;
    double increment = 440.0 / 44100.0;
    double amplitude = 1.0;
};
