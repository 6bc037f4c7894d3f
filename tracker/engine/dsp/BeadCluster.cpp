/*
 * A shaken-bead sound. On each tick the energy decays, and its square root sets both how likely
 * each bead is to collide and how hard it hits. The summed random impulses then excite the bell
 * modes.
 */
#include "tracker/engine/dsp/BeadCluster.h"

#include <algorithm>
#include <cmath>

namespace {

struct BellMode {
    double frequency;
    double ringTime;
    double gain;
};

constexpr BellMode BellModes[] = {
    {1980, 1.2, 0.3},   {2090, 1.1, 0.28},  {2160, 1.3, 0.25},  {2220, 1.0, 0.27},
    {2350, 1.2, 0.24},  {4360, 0.6, 0.12},  {4600, 0.5, 0.11},  {4750, 0.6, 0.1},
    {4880, 0.5, 0.1},   {5170, 0.5, 0.09},  {6930, 0.3, 0.05},  {7310, 0.25, 0.04},
    {7560, 0.3, 0.04},  {9900, 0.12, 0.02}, {10650, 0.1, 0.015},
};

} // namespace

BeadCluster::BeadCluster(double rate)
    : Unit<double>(rate), energyDecay(std::pow(0.001, 1.0 / (rate * 1.5))), bells(rate)
{
    for (const BellMode &m : BellModes)
        bells.addMode(m.frequency, m.ringTime, m.gain);
}

void BeadCluster::buildBells(double frequencyScale)
{
    bells.clearModes();
    for (const BellMode &m : BellModes) {
        const double f = m.frequency * frequencyScale;
        if (f < 0.45 * sampleRate)
            bells.addMode(f, m.ringTime, m.gain);
    }
}

double BeadCluster::tick()
{
    energy *= energyDecay;
    const double e = std::sqrt(energy);
    // With e = 0.2 the threshold is 0.8, so each bead collides with chance about 0.2; energy of 1
    // or more makes every bead collide on every tick.
    const double threshold = std::max(0.0, std::min(1.0 - e, 1.0));
    double excitation = 0.0;
    for (int32_t i = 0; i < beads; ++i) {
        if (nextRandom() > threshold)
            excitation += (0.5 + 0.5 * nextRandom()) * e * collisionGain;
    }
    return bells.process(excitation);
}
