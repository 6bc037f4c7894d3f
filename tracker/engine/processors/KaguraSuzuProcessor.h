#pragma once

#include "tracker/engine/dsp/BeadCluster.h"
#include "tracker/engine/dsp/Biquad.h"
#include "tracker/engine/processors/Processor.h"

#include <memory>

// A cluster of small bells, shaken (energy fed while the shake fades) or struck (energy added
// at once), through a high-pass and a presence peak.
class KaguraSuzuProcessor : public Processor {
public:
    KaguraSuzuProcessor();
    ~KaguraSuzuProcessor() override;

    void process(AudioContext &context) override;
    Schema::Ptr schema() const override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    BeadCluster cluster;
    Biquad highPass;
    Biquad presence;
    double shakeLevel = 0.0;
    double shakeDecay;
    int lastSerial = -1;
};

std::shared_ptr<Processor> makeKaguraSuzuProcessor(int sampleRate);
