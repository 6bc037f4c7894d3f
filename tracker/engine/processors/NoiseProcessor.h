#pragma once

#include "tracker/engine/processors/Processor.h"

// Gated white noise from a 32-bit xorshift generator with a fixed seed.
class NoiseProcessor : public Processor {
public:
    NoiseProcessor();

    void process(AudioContext &context) override;
    Schema::Ptr schema() const override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    static constexpr double rampStep = 200.0 / 44100.0;

    bool gate = false;
    double volume = 0.5;
    double level = 0.0;
    quint32 rngState = 123456789u;
    int lastSerial = -1;
};

std::shared_ptr<Processor> makeNoiseProcessor(int sampleRate);
