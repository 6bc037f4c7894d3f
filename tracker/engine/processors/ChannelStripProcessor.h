#pragma once

#include "tracker/engine/processors/ChannelImpairments.h"
#include "tracker/engine/processors/Processor.h"

// Several channel impairments in one node, in a fixed order: attenuation, distortion, echo,
// white noise, interfering tone, clipping. Rows carry a serial and each is applied once.
class ChannelStripProcessor : public Processor {
public:
    explicit ChannelStripProcessor(int sampleRate = 44100);

    void process(AudioContext &context) override;
    Schema::Ptr schema() const override;
    // Clears the echo line; every other setting and running state stays.
    void reset() override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    ChannelNoise noise;
    ChannelTone tone;
    ChannelAttenuation attenuation;
    ChannelClipping clipping;
    ChannelEcho echo;
    ChannelDistortion distortion;
    int lastSerial = -1;
};
