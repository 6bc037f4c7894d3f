#pragma once

#include "tracker/engine/processors/Processor.h"

// The song's final stage: applies the master volume, ramping the gain by 1.0 per 5 ms.
class OutputProcessor : public Processor {
public:
    explicit OutputProcessor(int sampleRate = 44100);

    void process(AudioContext &context) override;
    Schema::Ptr schema() const override;
    void save(QDataStream &out) override;
    void load(QDataStream &in) override;
    void reset() override;
    void setSampleRate(int samplesPerSecond) override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    // Highest gain a row can ask for (Volume 65534).
    static constexpr double maximumGain = 65534.0 / 32767.0;

    int sampleRate = 44100;
    double targetGain = 1.0;
    double currentGain = 1.0;
    int lastRowSerial = -1;
    double level = 0.0; // last sample written (as heard: the player's gate scales it while muting)
};

// BPM and Volume, shared by the Output, Input and Scope types.
Schema::Ptr makeOutputSchema();
std::shared_ptr<Processor> makeOutputProcessor(int sampleRate);
