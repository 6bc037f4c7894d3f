#pragma once

#include "tracker/engine/dsp/ModalResonator.h"
#include "tracker/engine/dsp/Unit.h"

#include <cstdint>

// Beads shaken together: a decaying energy turns into random collision impulses that excite
// a bank of bell modes.
class BeadCluster : public Unit<double> {
public:
    explicit BeadCluster(double sampleRate = 44100.0);

    double tick() override;

    // Replaces the bell modes by the table modes scaled in frequency; modes at or above
    // 0.45 * sampleRate are left out.
    void buildBells(double frequencyScale);

    int32_t beads = 12;
    double energy = 0.0;
    double energyDecay = 0.0;
    double collisionGain = 0.003;
    ModalResonator bells;
    uint32_t rngState = 123456789u;

private:
    double nextRandom()
    {
        rngState ^= rngState << 13;
        rngState ^= rngState >> 17;
        rngState ^= rngState << 5;
        return rngState / 4294967295.0;
    }
};
