#pragma once

#include "tracker/engine/dsp/Biquad.h"
#include "tracker/engine/dsp/Lag.h"
#include "tracker/engine/dsp/Line.h"
#include "tracker/engine/dsp/Pulse.h"
#include "tracker/engine/dsp/Saw.h"
#include "tracker/engine/dsp/Unit.h"

// Bass voice: saw or pulse through a resonant low-pass whose cutoff follows the note and the
// decay envelope, with note glide and a tanh output stage.
class Tb303 : public Unit<double> {
public:
    explicit Tb303(double rate = 44100.0);

    double tick() override;

    Pulse pulse;
    Saw saw;
    Line decay;
    Line attack;
    Biquad filter;
    Lag noteLag;
    Lag cutoffLag;
    Lag resonanceLag;
    Lag envModLag;
    double noteTarget = 0.0;
    double glideTime = 0.01;
    bool waveform = false; // false saw, true pulse
    double accentGain = 1.0;
    double cutoff = 8.0;   // multiple of the note frequency
    double resonance = 4.0;
    double envMod = 1.0;

private:
    // Inputs of the last coefficient and frequency computations; equal inputs give equal
    // results, so the tan/pow work is skipped while they hold still.
    double filterFrequencyInput = -1.0;
    double filterQInput = -1.0;
    double noteForFrequency = 0.0;
    double noteFrequency = 0.0;
    bool noteFrequencyValid = false;
};
