#pragma once

#include "tracker/engine/dsp/Unit.h"

#include <cstdint>

// A sine whose pitch and level glide towards random targets drawn at random intervals.
// Draws from the process-wide C library generator, limited to 0 ... 32767.
class DribbleUnit : public Unit<double> {
public:
    explicit DribbleUnit(double sampleRate = 44100.0);

    double tick() override;

    // A value of the C library generator in 0 ... 32767.
    static int random15();

    double pitchTarget = 0.0;
    double pitch = 0.0;
    double pitchSmoothing = 0.001;
    int32_t pitchCountdown = 0;
    int32_t pitchPeriod = 0;
    double levelTarget = 0.0;
    double level = 0.0;
    double levelSmoothing = 0.002;
    int32_t levelCountdown = 0;
    int32_t levelPeriod = 0;
    double phase = 0.0;
    double minFrequency = 200.0;
    double maxFrequency = 2000.0;
};
