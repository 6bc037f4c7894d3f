/*
 * Line is a ramp: trigger() restarts it at time 0, and each tick() advances it by one sample
 * period and interpolates between start and end. Once time passes duration plus one sample, the
 * line returns to idle at -1.
 */
#pragma once

#include "tracker/engine/dsp/Unit.h"

// Linear ramp from start to end over duration seconds; idle (time -1) it holds end.
class Line : public Unit<double> {
public:
    Line(double rate, double start, double end, double duration)
        : Unit<double>(rate), start(start), end(end), duration(duration)
    {
    }

    void trigger() { time = 0.0; }
    // Written as !(time > -1) so that a NaN time also counts as idle.
    bool idle() const { return !(time > -1.0); }

    double tick() override
    {
        if (!(time > -1.0))
            return end;
        // The weights are the remaining and the elapsed time, so time 0 gives start and time equal
        // to duration gives end.
        const double out = ((duration - time) * start + time * end) / duration;
        time += 1.0 / sampleRate;
        if (time > duration + 1.0 / sampleRate)
            time = -1.0;
        return out;
    }

    double start = 0.0;
    double end = 0.0;
    double duration = 0.0;
    double time = -1.0;
};
