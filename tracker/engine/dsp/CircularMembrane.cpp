#include "tracker/engine/dsp/CircularMembrane.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double TwoPi = 2.0 * std::numbers::pi;

int32_t nearest(double t) { return static_cast<int32_t>(t + 0.5); }

// One step of every interior cell: contiguous tables, two radial reads through the index
// tables, no branch; the compiler vectorises it. Returns whether any cell left -2 ... +2 or is
// not a number, which the caller then mends: that is rare, and testing is cheaper than limiting.
// The sanitizers' runtime is not up yet when the resolver of a cloned function runs, so
// sanitizer builds keep the one plain version.
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("avx2", "default")))
#endif
bool stepInterior(const double *__restrict u, const double *__restrict p, double *__restrict out,
                  const CircularMembrane::Stencil &s, const double *__restrict extra, double cap,
                  double bend, double wc, double d)
{
    const double *uc = u + s.first;
    const double *__restrict pc = p + s.first;
    double *__restrict nc = out + s.first;
    const double *__restrict angular = s.angular.data();
    const int32_t *__restrict innerCell = s.innerCell.data();
    const double *__restrict innerWeight = s.innerWeight.data();
    const int32_t *__restrict outerCell = s.outerCell.data();
    const double *__restrict outerWeight = s.outerWeight.data();
    const double *__restrict self = s.self.data();
    const int32_t count = s.count;
    int outside = 0;
    for (int32_t k = 0; k < count; ++k) {
        const double uk = uc[k];
        const double lap = angular[k] * (uc[k - 1] + uc[k + 1]) + innerWeight[k] * u[innerCell[k]]
                           + outerWeight[k] * u[outerCell[k]] + extra[k] - self[k] * uk;
        const double c = std::min(cap, (bend * uk * uk + 1.0) * wc);
        const double v = (2.0 * uk - pc[k] + c * lap) * d;
        outside |= !(std::fabs(v) <= 2.0);
        nc[k] = v;
    }
    return outside != 0;
}

inline double limited(double v)
{
    return v > 2.0 ? 2.0 : v < -2.0 ? -2.0 : v == v ? v : 0.0;
}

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
    buildStencil();
}

void CircularMembrane::buildStencil()
{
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

    Stencil &s = table;
    s.first = ringStart[1];
    s.count = rimStart - s.first;
    s.angular.assign(s.count, 0.0);
    s.innerCell.assign(s.count, 0);
    s.innerWeight.assign(s.count, 0.0);
    s.outerCell.assign(s.count, 0);
    s.outerWeight.assign(s.count, 0.0);
    s.self.assign(s.count, 0.0);
    s.extra.clear();
    for (int r = 1; r <= rings - 2; ++r) {
        const int n = ringCells[r];
        const double angular = 1.0 / (double(r) * r);
        for (int j = 0; j < n; ++j) {
            const int32_t i = ringStart[r] + j;
            const int32_t k = i - s.first;
            s.angular[k] = angular;
            s.innerCell[k] = i;
            s.outerCell[k] = i;
            double self = 2.0 * angular;
            // The same-ring neighbours are read at i - 1 and i + 1; where the ring wraps, the
            // cell read there belongs to another ring and is swapped for the true neighbour.
            if (j == 0) {
                s.extra.push_back({i, i + n - 1, angular});
                s.extra.push_back({i, i - 1, -angular});
            }
            if (j == n - 1) {
                s.extra.push_back({i, i - n + 1, angular});
                s.extra.push_back({i, i + 1, -angular});
            }
            // Every cell of the neighbouring rings that this cell names or that names it.
            int links = 0;
            for (int other = r - 1; other <= r + 1; other += 2) {
                for (int c = 0; c < ringCells[other] && links < 4; ++c) {
                    const int32_t cell = ringStart[other] + c;
                    const bool mine = names(i, cell);
                    // The rim is fixed, so only this cell's side of a link to it counts.
                    const bool theirs = other == rings - 1 ? mine : names(cell, i);
                    if (!mine && !theirs)
                        continue;
                    const double weight = mine && theirs ? 1.0 : 0.5;
                    if (links == 0) {
                        s.innerCell[k] = cell;
                        s.innerWeight[k] = weight;
                    } else if (links == 1) {
                        s.outerCell[k] = cell;
                        s.outerWeight[k] = weight;
                    } else {
                        s.extra.push_back({i, cell, weight});
                    }
                    self += weight;
                    ++links;
                }
            }
            s.self[k] = self;
        }
    }
    extraSum.assign(s.count, 0.0);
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
    const double *__restrict u = now.data();
    const double *__restrict p = prev.data();
    double *__restrict out = next.data();

    // Centre against the mean of ring 1.
    double mean = 0.0;
    for (int32_t i = ringStart[1]; i < ringStart[1] + ringCells[1]; ++i)
        mean += u[i];
    mean /= ringCells[1];
    const double centre = (2.0 * u[0] - p[0] + coefficientAt(u[0]) * (mean - u[0])) * damping;
    out[0] = limited(centre);

    const Stencil &s = table;
    double *__restrict extra = extraSum.data();
    for (const Stencil::Link &link : s.extra)
        extra[link.cell - s.first] = 0.0;
    for (const Stencil::Link &link : s.extra)
        extra[link.cell - s.first] += link.weight * u[link.from];

    // Without bending, (0 * u^2 + 1) * wc is wc exactly and the cap is wc itself.
    const double bend = nonlinear > 0.0 ? nonlinear : 0.0;
    const double cap = nonlinear > 0.0 ? 0.45 : waveCoefficient;
    if (stepInterior(u, p, out, s, extra, cap, bend, waveCoefficient, damping))
        for (int32_t i = s.first; i < s.first + s.count; ++i)
            out[i] = limited(out[i]);
    std::fill(out + rimStart, out + cellCount, 0.0);

    // prev <- now, now <- next, next <- old prev (overwritten next tick).
    std::swap(prev, now);
    std::swap(now, next);
    return now[cellIndex(pickupRing, pickupCell)];
}

double CircularMembrane::largestDisplacement() const
{
    double largest = 0.0;
    for (int32_t i = 0; i < cellCount; ++i)
        largest = std::max(largest, std::max(std::fabs(now[i]), std::fabs(prev[i])));
    return largest;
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
