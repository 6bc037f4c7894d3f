#pragma once

#include "tracker/engine/dsp/CompressorUnit.h"
#include "tracker/engine/processors/Processor.h"

// Compressor with a threshold of 0 to 1 and a ratio of 1:1 to 20:1.
class CompressorProcessor : public Processor {
public:
    explicit CompressorProcessor(int sampleRate = 44100);

    void process(AudioContext &context) override;
    Schema::Ptr schema() const override;
    void reset() override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    CompressorUnit compressor;
    int lastSerial = -1;
};

std::shared_ptr<Processor> makeCompressorProcessor(int sampleRate);
