#pragma once

#include "tracker/engine/dsp/Drum.h"
#include "tracker/engine/processors/Processor.h"

#include <memory>

// A swept-sine drum hit started by a note.
class DrumProcessor : public Processor {
public:
    explicit DrumProcessor(int sampleRate = 44100);
    ~DrumProcessor() override;

    void process(AudioContext &context) override;
    Schema::Ptr schema() const override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    Drum voice;
    int lastSerial = -1;
    bool trigger = false;
    // Output level from the Volume parameter; 1.0 at its default of 128.
    double volume = 1.0;
};

std::shared_ptr<Processor> makeDrumProcessor(int sampleRate);
