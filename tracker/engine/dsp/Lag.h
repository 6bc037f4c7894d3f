#pragma once

#include "tracker/engine/dsp/Unit.h"

// A smoothed value; its owner moves `value` toward a target.
class Lag : public Unit<double> {
public:
    explicit Lag(double rate = 44100.0) : Unit<double>(rate) {}

    // Moves one step toward target, closing 1/(sampleRate * time) of the distance; the first
    // call jumps to the target.
    double follow(double target, double time)
    {
        if (!started) {
            value = target;
            started = true;
        }
        if (time > 0.0)
            value += (target - value) / (sampleRate * time);
        else
            value = target;
        return value;
    }
    double tick() override { return value; }

    bool started = false;
    double value = 0.0;
};
