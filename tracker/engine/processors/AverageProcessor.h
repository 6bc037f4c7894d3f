#pragma once

#include "tracker/engine/processors/Processor.h"

#include <vector>

// Moving average over the last N samples, N being the window's length.
class AverageProcessor : public Processor {
public:
    AverageProcessor();

    void process(AudioContext &context) override;
    Schema::Ptr schema() const override;
    void save(QDataStream &out) override;
    void load(QDataStream &in) override;
    void reset() override;

    // Largest window a song file may ask for (about 24 s at 44100 Hz).
    static constexpr qint64 maximumWindow = 1 << 20;

    double dryGain = 0.0;
    double wetGain = 0.0;
    std::vector<double> window = std::vector<double>(100, 0.0);
    double sum = 0.0;
    qint64 position = 0;
};

std::shared_ptr<Processor> makeAverageProcessor(int sampleRate);
