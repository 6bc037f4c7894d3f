#pragma once

#include "tracker/engine/dsp/DingUnit.h"
#include "tracker/engine/processors/Processor.h"

#include <memory>

// A filtered square-wave ding at the pitch of the note that starts it.
class DingProcessor : public Processor {
public:
    explicit DingProcessor(int sampleRate = 44100);
    ~DingProcessor() override;

    void process(AudioContext &context) override;
    Schema::Ptr schema() const override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    DingUnit voice;
    int lastSerial = -1;
    bool trigger = false;
    double pendingFrequency = 880.0;
};

std::shared_ptr<Processor> makeDingProcessor(int sampleRate);
