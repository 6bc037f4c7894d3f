#pragma once

#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/dsp/Tb303.h"

// Bass synthesizer driving one Tb303 voice. Accent and Slide act on the next note only; Volume
// scales the output (128 is the voice's own level), reached through a 5 ms smoother.
class TB303Processor : public Processor {
public:
    explicit TB303Processor(int sampleRate = 44100);

    void process(AudioContext &context) override;
    Schema::Ptr schema() const override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    // Notes above this are held here, keeping every frequency finite.
    static constexpr quint32 highestNote = 253;

    Tb303 voice;
    quint32 note = 255;
    int lastSerial = -1;
    bool noteOnPending = false;
    bool noteOffPending = false;
    bool accent = false;
    bool slide = false;
    double volumeTarget = 1.0; // Volume / 128
    double volume = 1.0;       // the smoothed factor on the output
};

std::shared_ptr<Processor> makeTB303Processor(int sampleRate);
