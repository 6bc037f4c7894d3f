#pragma once

#include "tracker/engine/dsp/Unit.h"

#include <cstdint>
#include <vector>

// A circular drum head on a polar grid: ring 0 is the centre cell, ring r >= 1 holds 6r cells,
// the outermost ring is the clamped rim. tick() advances the explicit finite-difference wave
// equation by one sample and returns the pickup cell's displacement. Neighbour tables are
// computed once at construction.
//
// Each cell couples radially to the nearest cell of the rings inside and outside it. Nearest
// cells do not always name each other, and a one-sided coupling makes the explicit scheme grow
// without bound, so a link only one of the two cells names counts half, for both of them.
class CircularMembrane : public Unit<double> {
public:
    CircularMembrane(double sampleRate = 44100.0, int rings = 12, double tension = 0.8,
                     double damping = 0.9994, double nonlinear = 8.0, double size = 0.45);

    double tick() override;

    // Adds a raised-cosine bump centred at radius (rings - 1) * position, angle 0.
    void strike(double velocity, double position);
    // Recomputes waveCoefficient from tension and size.
    void updateWaveCoefficient();
    // Brings every cell to rest.
    void clear();

    int32_t cellIndex(int ring, int cell) const;

    int32_t rings = 12;
    double tension = 0.8;
    double damping = 0.9994;
    double nonlinear = 8.0;
    int32_t pickupRing = 5;
    int32_t pickupCell = 0;
    double size = 0.45;
    double waveCoefficient = 0.2;
    std::vector<double> now;
    std::vector<double> prev;
    std::vector<double> next;
    std::vector<int32_t> ringStart;
    std::vector<int32_t> ringCells;
    int32_t cellCount = 0;

private:
    // A cell meets at most four cells of the rings beside it.
    static constexpr int MaxLinks = 4;

    // Neighbours of one interior cell (rings 1 ... rings - 2). Unused radial slots point at
    // the cell itself with weight 0.
    struct Stencil {
        int32_t cell;
        int32_t left;
        int32_t right;
        int32_t link[MaxLinks];
        double angularWeight; // 1 / r^2
        double weight[MaxLinks];
    };

    double coefficientAt(double u) const;

    std::vector<Stencil> stencils;
    int32_t rimStart = 0;
};
