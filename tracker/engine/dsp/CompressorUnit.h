/*
 * Peak compressor. An envelope follower with separate attack and release rates feeds a gain
 * computer, which divides the decibels above threshold by ratio.
 */
#pragma once

#include "tracker/engine/dsp/Unit.h"

#include <algorithm>
#include <cmath>

// Peak compressor with a 1 ms attack and 50 ms release follower; the output is held to +-1.
class CompressorUnit : public Unit<double> {
public:
    explicit CompressorUnit(double rate = 44100.0)
        : Unit<double>(rate), attackCoef(std::exp(-1.0 / (rate * 0.001))),
          releaseCoef(std::exp(-1.0 / (rate * 0.05)))
    {
    }

    double process(double x)
    {
        const double a = std::fabs(x);
        const double c = a > envelope ? attackCoef : releaseCoef;
        envelope = (1.0 - c) * a + c * envelope;
        double g = 1.0;
        if (envelope > threshold) {
            const double over = 20.0 * std::log10(envelope / threshold);
            // Example: an envelope of 1.4 over a threshold of 0.7 is 6.02 dB over; ratio 4 removes
            // 4.52 dB, so g is about 0.594.
            g = std::pow(10.0, -(over - over / ratio) / 20.0);
        }
        return std::clamp(g * x, -1.0, 1.0);
    }
    double tick() override { return process(0.0); }

    double envelope = 0.0;
    double threshold = 0.7;
    double ratio = 4.0;
    double attackCoef;
    double releaseCoef;
};
