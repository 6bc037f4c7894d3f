#include "tracker/engine/dsp/CircularMembrane.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double TwoPi = 2.0 * std::numbers::pi;

int32_t nearest(double t) { return static_cast<int32_t>(t + 0.5); }

} // namespace

CircularMembrane::CircularMembrane(double rate, int ringCount, double headTension,
                                   double headDamping, double nonlinearity, double headSize)
    : Unit<double>(rate), rings(std::clamp(ringCount, 3, 64)), tension(headTension),
      damping(headDamping), nonlinear(nonlinearity), size(headSize)
{
    pickupRing = std::min(rings - 1, 5);
    pickupCell = 0;
    updateWaveCoefficient();

    ringStart.resize(rings);
    ringCells.resize(rings);
    int32_t start = 0;
    for (int r = 0; r < rings; ++r) {
        ringStart[r] = start;
        ringCells[r] = r == 0 ? 1 : std::max(6, 6 * r);
        start += ringCells[r];
    }
    cellCount = start;
    rimStart = ringStart[rings - 1];
    now.assign(cellCount, 0.0);
    prev.assign(cellCount, 0.0);
    next.assign(cellCount, 0.0);

    // Nearest inner and outer cell of every interior cell.
    std::vector<int32_t> innerOf(cellCount, -1), outerOf(cellCount, -1);
    for (int r = 1; r <= rings - 2; ++r) {
        const int n = ringCells[r];
        const int innerCells = ringCells[r - 1];
        const int outerCells = ringCells[r + 1];
        for (int j = 0; j < n; ++j) {
            const double theta = TwoPi * j / n;
            const int32_t i = ringStart[r] + j;
            innerOf[i] = r == 1 ? 0
                                : ringStart[r - 1] + nearest(theta * innerCells / TwoPi) % innerCells;
            outerOf[i] = ringStart[r + 1] + nearest(theta * outerCells / TwoPi) % outerCells;
        }
    }
    auto names = [&](int32_t from, int32_t to) {
        if (from == 0)
            return to >= ringStart[1] && to < ringStart[2]; // the centre couples to all of ring 1
        return innerOf[from] == to || outerOf[from] == to;
    };

    for (int r = 1; r <= rings - 2; ++r) {
        const int n = ringCells[r];
        for (int j = 0; j < n; ++j) {
            const int32_t i = ringStart[r] + j;
            Stencil s;
            s.cell = i;
            s.left = ringStart[r] + (j + n - 1) % n;
            s.right = ringStart[r] + (j + 1) % n;
            s.angularWeight = 1.0 / (double(r) * r);
            int count = 0;
            for (int slot = 0; slot < MaxLinks; ++slot) {
                s.link[slot] = i;
                s.weight[slot] = 0.0;
            }
            // Every cell of the neighbouring rings that this cell names or that names it.
            for (int other = std::max(0, r - 1); other <= r + 1; other += 2) {
                for (int k = 0; k < ringCells[other] && count < MaxLinks; ++k) {
                    const int32_t c = ringStart[other] + k;
                    const bool mine = names(i, c);
                    // The rim is fixed, so only this cell's side of a link to it counts.
                    const bool theirs = other == rings - 1 ? mine : names(c, i);
                    if (mine || theirs) {
                        s.link[count] = c;
                        s.weight[count] = mine && theirs ? 1.0 : 0.5;
                        ++count;
                    }
                }
            }
            stencils.push_back(s);
        }
    }
}

int32_t CircularMembrane::cellIndex(int ring, int cell) const
{
    return ringStart[ring] + cell % ringCells[ring];
}

void CircularMembrane::updateWaveCoefficient()
{
    const double k = 0.45 / size;
    waveCoefficient = std::min(0.45, tension * k * k * 0.25);
}

double CircularMembrane::coefficientAt(double u) const
{
    if (nonlinear > 0.0)
        return std::min(0.45, (nonlinear * u * u + 1.0) * waveCoefficient);
    return waveCoefficient;
}

double CircularMembrane::tick()
{
    const double *u0 = now.data();
    const double *p0 = prev.data();
    double *n0 = next.data();

    // Centre against the mean of ring 1.
    double mean = 0.0;
    for (int32_t i = ringStart[1]; i < ringStart[1] + ringCells[1]; ++i)
        mean += u0[i];
    mean /= ringCells[1];
    n0[0] = (2.0 * u0[0] - p0[0] + coefficientAt(u0[0]) * (mean - u0[0])) * damping;

    const double wc = waveCoefficient;
    const double nl = nonlinear;
    const bool bend = nl > 0.0;
    const double d = damping;
    for (const Stencil &s : stencils) {
        const double u = u0[s.cell];
        const double lap = (u0[s.left] + u0[s.right] - 2.0 * u) * s.angularWeight
                           + s.weight[0] * (u0[s.link[0]] - u) + s.weight[1] * (u0[s.link[1]] - u)
                           + s.weight[2] * (u0[s.link[2]] - u) + s.weight[3] * (u0[s.link[3]] - u);
        const double c = bend ? std::min(0.45, (nl * u * u + 1.0) * wc) : wc;
        n0[s.cell] = (2.0 * u - p0[s.cell] + c * lap) * d;
    }
    std::fill(n0 + rimStart, n0 + cellCount, 0.0);
    for (int32_t i = 0; i < rimStart; ++i) {
        const double v = n0[i];
        n0[i] = v > 2.0 ? 2.0 : v < -2.0 ? -2.0 : v == v ? v : 0.0;
    }

    // prev <- now, now <- next, next <- old prev (overwritten next tick).
    std::swap(prev, now);
    std::swap(now, next);
    return now[cellIndex(pickupRing, pickupCell)];
}

void CircularMembrane::strike(double velocity, double position)
{
    if (rings < 2)
        return;
    const double radius = std::max(1.0, rings * 0.18);
    const double centre = (rings - 1) * position;
    for (int r = 1; r <= rings - 1; ++r) {
        const int n = ringCells[r];
        for (int j = 0; j < n; ++j) {
            const double a = std::fmod(std::fabs(TwoPi * j / n), TwoPi);
            const double arc = std::min(TwoPi - a, a) * r;
            const double dr = r - centre;
            const double d2 = arc * arc + dr * dr;
            if (d2 < radius * radius) {
                const double w = (std::cos(std::sqrt(d2) * std::numbers::pi / radius) + 1.0)
                                 * 0.5 * velocity * 0.03;
                const int32_t i = ringStart[r] + j;
                now[i] += w;
                prev[i] += 0.95 * w;
            }
        }
    }
}

void CircularMembrane::clear()
{
    std::fill(now.begin(), now.end(), 0.0);
    std::fill(prev.begin(), prev.end(), 0.0);
    std::fill(next.begin(), next.end(), 0.0);
}
