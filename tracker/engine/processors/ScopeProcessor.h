#pragma once

#include "appkit/ResonatorBank.h"
#include "tracker/engine/processors/Processor.h"

#include <QList>

// Keeps the last block it received and a 256-band spectrum of its input,
// refreshed every 64 samples. Leaves the block unchanged.
class ScopeProcessor : public Processor {
public:
    static constexpr int bandCount = 256;

    explicit ScopeProcessor(int sampleRate = 44100);

    void process(AudioContext &context) override;
    Schema::Ptr schema() const override;

    QList<double> lastBlock;
    quint64 blockCount = 0;
    ResonatorBank bank;
    QList<double> spectrum;
    quint64 spectrumCount = 0;
    quint64 samplesSinceSnapshot = 0;
    quint64 snapshotInterval = 64;
};

std::shared_ptr<Processor> makeScopeProcessor(int sampleRate);
