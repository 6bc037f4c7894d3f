/*
 * Declares the echo processor: a Processor holding one Delay line built for 44100 Hz, together
 * with the serial of the last row it took, which starts at -1.
 */
#pragma once

#include "tracker/engine/dsp/Delay.h"
#include "tracker/engine/processors/Processor.h"

// Echo of 1 to 2000 ms with feedback.
class DelayProcessor : public Processor {
public:
    DelayProcessor();

    void process(AudioContext &context) override;
    Schema::Ptr schema() const override;
    void reset() override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    Delay line{44100.0, 17640};
    int lastSerial = -1;
};

std::shared_ptr<Processor> makeDelayProcessor(int sampleRate);
