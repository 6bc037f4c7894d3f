#pragma once

#include "tracker/engine/dsp/Biquad.h"
#include "tracker/engine/dsp/Unit.h"

// A square wave through a band-pass tuned to its own pitch, fading exponentially.
class DingUnit : public Unit<double> {
public:
    explicit DingUnit(double sampleRate = 44100.0);

    double tick() override;
    // Retunes the band-pass to the sounding frequency; the filter state stays.
    void tuneFilter();
    // Starts a ding at frequency (Hz) with the current level.
    void start(double hz);

    Biquad filter;
    double phase = 0.0;
    double frequency = 880.0;
    double level = 0.8;
    double decay = 0.99998;
    double envelope = 0.0;
    bool active = false;
};
