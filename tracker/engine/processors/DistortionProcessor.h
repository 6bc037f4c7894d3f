/*
 * Declares the distortion processor with its live drive (1 to 20), its wet share mix (0 to 1) and
 * the serial of the last row it took.
 */
#pragma once

#include "tracker/engine/processors/Processor.h"

// Soft tanh saturation with a dry/wet mix.
class DistortionProcessor : public Processor {
public:
    DistortionProcessor();

    void process(AudioContext &context) override;
    Schema::Ptr schema() const override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    double drive = 2.0;
    double mix = 1.0;
    int lastSerial = -1;
};

std::shared_ptr<Processor> makeDistortionProcessor(int sampleRate);
