#pragma once

#include "tracker/engine/dsp/DribbleUnit.h"
#include "tracker/engine/processors/Processor.h"

#include <memory>

// A wandering sine that sounds from creation; its rows set the range and the speed.
class DribbleProcessor : public Processor {
public:
    explicit DribbleProcessor(int sampleRate = 44100);
    ~DribbleProcessor() override;

    void process(AudioContext &context) override;
    Schema::Ptr schema() const override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    DribbleUnit voice;
    int lastSerial = -1;
};

std::shared_ptr<Processor> makeDribbleProcessor(int sampleRate);
