#pragma once

// Base of the processors' DSP units. A unit remembers the sample rate it was built with and
// produces its next sample from tick(). Units that transform an input also offer a
// non-virtual process(x); their tick() is process(0).
template <typename Sample = double>
class Unit {
public:
    explicit Unit(double sampleRate = 44100.0) : sampleRate(sampleRate) {}
    Unit(const Unit &) = default;
    Unit &operator=(const Unit &) = default;
    virtual ~Unit() = default;

    virtual Sample tick() = 0;

    double sampleRate = 44100.0;
};
