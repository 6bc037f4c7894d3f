#pragma once

#include "tracker/engine/dsp/AgcUnit.h"
#include "tracker/engine/processors/Processor.h"

// Automatic gain control; a row value of 128 leaves a setting unchanged.
class AGCProcessor : public Processor {
public:
    explicit AGCProcessor(int sampleRate = 44100);

    void process(AudioContext &context) override;
    Schema::Ptr schema() const override;
    void reset() override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    AgcUnit agc;
    int lastSerial = -1;
};

std::shared_ptr<Processor> makeAGCProcessor(int sampleRate);
