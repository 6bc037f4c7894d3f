#pragma once

#include "tracker/engine/processors/Processor.h"

// Passes its input on unchanged; keeps two gains in the song file.
class RecursionProcessor : public Processor {
public:
    RecursionProcessor();

    void process(AudioContext &context) override;
    Schema::Ptr schema() const override;
    void save(QDataStream &out) override;
    void load(QDataStream &in) override;

    float dryGain = 0.0f;
    float wetGain = 0.0f;
};

std::shared_ptr<Processor> makeRecursionProcessor(int sampleRate);
