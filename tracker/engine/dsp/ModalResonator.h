#pragma once

#include "tracker/engine/dsp/Unit.h"

#include <vector>

// A bank of two-pole resonators driven by one input; the output is the sum of the modes.
class ModalResonator : public Unit<double> {
public:
    struct Mode {
        double a1 = 0.0; // 2 rho cos(omega)
        double a2 = 0.0; // rho^2
        double gain = 0.0;
        double y1 = 0.0;
        double y2 = 0.0;
    };

    explicit ModalResonator(double sampleRate = 44100.0) : Unit<double>(sampleRate) {}

    // Adds a mode that rings at frequency (Hz) and falls 60 dB in ringTime seconds.
    void addMode(double frequency, double ringTime, double gain);
    void clearModes() { modes.clear(); }
    // Silences every mode without removing it.
    void clearState();

    double process(double x)
    {
        double sum = 0.0;
        for (Mode &m : modes) {
            const double y = m.a1 * m.y1 - m.a2 * m.y2 + m.gain * x;
            m.y2 = m.y1;
            m.y1 = y;
            sum += y;
        }
        return sum;
    }
    double tick() override { return process(0.0); }

    std::vector<Mode> modes;
};
