#pragma once

#include "tracker/engine/dsp/Unit.h"

#include <cstddef>
#include <vector>

// Feedback delay line. What is written is read back exactly `length` samples later.
class Delay : public Unit<double> {
public:
    // Longest line the Time parameter can ask for: 2000 ms at 44100 Hz.
    static constexpr int maximumLength = 88200;

    explicit Delay(double rate = 44100.0, int length = 17640);

    double process(double x)
    {
        double out = dry * x;
        if (++readPos >= length)
            readPos = 0;
        out += wet * buffer[std::size_t(readPos)];
        if (++writePos >= length)
            writePos = 0;
        buffer[std::size_t(writePos)] = feedback * out + inputMix * x;
        return out;
    }
    double tick() override { return process(0.0); }

    // Sets a new length (at least 1, at most maximumLength) and clears the line.
    void setLength(int samples);
    void clear();

    int length = 17640;
    int readPos = 0;
    int writePos = 0;
    double feedback = 0.1;
    double inputMix = 0.9;
    double dry = 1.0;
    double wet = 0.5;
    // Sized for maximumLength up front so that a new length never allocates.
    std::vector<double> buffer;
};
