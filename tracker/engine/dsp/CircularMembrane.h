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
    // The Laplacian of the interior cells (rings 1 ... rings - 2, cells first ... first + count
    // - 1) as contiguous tables, one entry per cell in cell order:
    //   lap = angular * (now[i - 1] + now[i + 1]) + inner * now[innerCell] + outer * now[outerCell]
    //         + sum of the extra links of i - self * now[i]
    // Extra links hold what that form misses: the true left or right neighbour where a ring
    // wraps (with a negative weight on the cell of the next ring read in its place), and a
    // cell's third and fourth radial links.
    struct Stencil {
        struct Link {
            int32_t cell;
            int32_t from;
            double weight;
        };
        int32_t first = 1;
        int32_t count = 0;
        std::vector<double> angular;  // 1 / r^2
        std::vector<int32_t> innerCell; // first radial link (the cell itself, weight 0, if none)
        std::vector<double> innerWeight;
        std::vector<int32_t> outerCell; // second radial link
        std::vector<double> outerWeight;
        std::vector<double> self; // 2 / r^2 + the weights of every radial link
        std::vector<Link> extra;
    };

    CircularMembrane(double sampleRate = 44100.0, int rings = 12, double tension = 0.8,
                     double damping = 0.9994, double nonlinear = 8.0, double size = 0.45);

    double tick() override;

    // Adds a raised-cosine bump centred at radius (rings - 1) * position, angle 0.
    void strike(double velocity, double position);
    // Recomputes waveCoefficient from tension and size.
    void updateWaveCoefficient();
    // Brings every cell to rest.
    void clear();
    // The largest displacement, now or one sample ago, of any cell.
    double largestDisplacement() const;

    int32_t cellIndex(int ring, int cell) const;
    const Stencil &stencil() const { return table; }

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
    double coefficientAt(double u) const;
    void buildStencil();

    Stencil table;
    std::vector<double> extraSum; // per interior cell: the extra links' sum of this tick
    int32_t rimStart = 0;
};
