/*
 * Declares the tremolo processor. It owns one TremoloUnit as its LFO and keeps the last row serial
 * so that a repeated row is applied only once.
 */
#pragma once

#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/dsp/TremoloUnit.h"

// Amplitude modulation by a sine LFO of 0.1 to 20 Hz.
class TremoloProcessor : public Processor {
public:
    explicit TremoloProcessor(int sampleRate = 44100);

    void process(AudioContext &context) override;
    Schema::Ptr schema() const override;
    void reset() override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    TremoloUnit lfo;
    int lastSerial = -1;
};

std::shared_ptr<Processor> makeTremoloProcessor(int sampleRate);
