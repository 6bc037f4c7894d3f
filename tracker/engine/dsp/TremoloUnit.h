#pragma once

#include "tracker/engine/dsp/Unit.h"

#include <cmath>
#include <numbers>

// Sine LFO for the tremolo. phase is in cycles (0 to 1).
class TremoloUnit : public Unit<double> {
public:
    explicit TremoloUnit(double rate = 44100.0) : Unit<double>(rate) {}

    // Gain for the current phase, then one step forward: between 1 - depth and 1.
    double nextGain()
    {
        const double g = 1.0 - depth * (1.0 - (0.5 * std::sin(2.0 * std::numbers::pi * phase) + 0.5));
        advance();
        return g;
    }
    void advance()
    {
        phase += rateHz / sampleRate;
        if (phase >= 1.0)
            phase -= 1.0;
    }
    double tick() override
    {
        advance();
        return 0.0;
    }

    double phase = 0.0;
    double rateHz = 4.0;
    double depth = 0.5;
};
