/*
 * Declares the filter processor: a Biquad that starts as a 1 kHz low-pass with Q 0.707 at the
 * fixed 44100 Hz rate, plus the type, cutoff, Q and gain that the filter is rebuilt from.
 */
#pragma once

#include "tracker/engine/dsp/Biquad.h"
#include "tracker/engine/processors/Processor.h"

// Multi-mode biquad filter with a logarithmic cutoff from 20 Hz to 20 kHz.
class FilterProcessor : public Processor {
public:
    FilterProcessor();

    void process(AudioContext &context) override;
    bool setActive(bool on) override;
    Schema::Ptr schema() const override;
    void reset() override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    static constexpr double rate = 44100.0;

    Biquad filter{rate, Biquad::LowPass, 1000.0 / rate, 0.707, 0.0};
    quint32 filterType = 0;
    double cutoffHz = 1000.0;
    double q = 0.707;
    // No row sets this gain, so it stays at 0 dB.
    double gainDb = 0.0;
    int lastSerial = -1;
};

std::shared_ptr<Processor> makeFilterProcessor(int sampleRate);
