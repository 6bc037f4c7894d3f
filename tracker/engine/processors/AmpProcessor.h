#pragma once

#include "tracker/engine/processors/Processor.h"

// Gain stage: a linear percentage times a boost of up to +48 dB, ramped by 1.0 per 5 ms.
class AmpProcessor : public Processor {
public:
    AmpProcessor();

    void process(AudioContext &context) override;
    Schema::Ptr schema() const override;
    void reset() override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    // Gain change per sample: 1.0 in 220.5 samples.
    static constexpr double rampStep = 200.0 / 44100.0;

    double percentage = 1.0;
    double decibel = 0.0;
    double targetGain = 1.0;
    double gain = 1.0;
    int lastSerial = -1;
};

std::shared_ptr<Processor> makeAmpProcessor(int sampleRate);
