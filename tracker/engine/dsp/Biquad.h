#pragma once

#include "tracker/engine/dsp/Unit.h"

#include <cmath>

// Second-order filter in transposed direct form II. frequency is normalized (Hz / sample rate).
class Biquad : public Unit<double> {
public:
    enum Type {
        LowPass = 0,
        HighPass = 1,
        BandPass = 2,
        Notch = 3,
        Peak = 4,
        LowShelf = 5,
        HighShelf = 6,
    };

    // A pass-through filter (b0 = 1, everything else 0) until set up.
    Biquad() = default;
    // Sets the fields, clears the state and computes the coefficients.
    Biquad(double sampleRate, int type, double frequency, double q, double gainDb);

    // Assigns the parameters and recomputes the coefficients; the state is kept.
    void setup(double rate, int filterType, double normalizedFrequency, double quality,
               double gain);
    // Clamps frequency to 0.0001 ... 0.4999 and q to at least 0.001, then derives the
    // coefficients from type, frequency, q and gainDb. Unknown types keep the old ones.
    void computeCoefficients();
    void clearState() { s1 = s2 = 0.0; }

    double process(double x)
    {
        const double y = b0 * x + s1;
        s1 = b1 * x + s2 - a1 * y;
        s2 = b2 * x - a2 * y;
        if (s1 > -1e-18 && s1 < 1e-18)
            s1 = 0.0;
        if (s2 > -1e-18 && s2 < 1e-18)
            s2 = 0.0;
        if (!std::isfinite(s1) || !std::isfinite(s2))
            s1 = s2 = 0.0;
        return y;
    }
    double tick() override { return process(0.0); }

    int type = LowPass;
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double frequency = 1000.0 / 44100.0;
    double q = 0.707;
    double gainDb = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;
};
