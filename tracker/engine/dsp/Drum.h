#pragma once

#include "tracker/engine/dsp/Unit.h"

// A sine whose step sweeps from startStep down to endStep over a linear attack-decay
// envelope. Starts silent (time at the envelope's end).
class Drum : public Unit<double> {
public:
    explicit Drum(double sampleRate = 44100.0) : Unit<double>(sampleRate) {}

    double tick() override;
    // Restarts the envelope and the sweep.
    void hit();

    double attack = 100.0;
    double decay = 2000.0;
    double length = 2100.0;
    double startStep = 0.5;
    double endStep = 0.1;
    double time = 2100.0;
    double phase = 0.0;
    double envelope = 0.0;
    double smoothedEnvelope = 0.0;
};
