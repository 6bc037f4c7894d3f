#include "tracker/editors/CableSet.h"

#include "tracker/editors/Cable.h"
#include "tracker/editors/CablePoint.h"
#include "tracker/engine/song/Connection.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kReach = 200.0;
constexpr double kNear = 0.01;
constexpr int kPasses = 20;
// Points are sorted into rows of this height and by x within a row, so that a point looks only
// at the stretch of each row within reach.
constexpr double kRow = 50.0;
// Rows beyond this index share the outermost row; the distance test still decides.
constexpr double kRowLimit = 1 << 30;
// Slack on the stretch's bounds, so that rounding never leaves out a pair the test takes.
constexpr double kStretch = kReach * 1.0000001;

qint64 rowOf(double y)
{
    return qint64(std::clamp(std::floor(y / kRow), -kRowLimit, kRowLimit));
}

// Half the width of the stretch of row within reach of a point at height y: the chord of the
// reach circle at the row's nearest edge (the whole reach for the outermost rows, where heights
// are clamped).
double halfStretch(qint64 row, double y, double reach = kStretch)
{
    if (std::abs(double(row)) >= kRowLimit)
        return reach;
    const double top = double(row) * kRow;
    const double gap = std::max({0.0, top - y, y - (top + kRow)});
    return std::sqrt(std::max(reach * reach - gap * gap, 0.0)) * 1.0000001 + 1e-9;
}

// How far a moving point may stray from where its still neighbours were looked up before they
// are looked up again; the lookup reaches this much farther on every side.
constexpr double kDrift = 8.0;

// Whether two points d2 apart (squared) push each other: 0.01 <= distance <= kReach. Only
// squares next to the bounds take the root, so the test is the root's own.
inline bool inReach(double d2)
{
    constexpr double far = kReach * kReach;
    constexpr double near = kNear * kNear;
    if (d2 < far * 0.9999999 && d2 > near * 1.0000001)
        return true;
    if (!(d2 <= far * 1.0000001 && d2 >= near * 0.9999999))
        return false;
    const double d = std::sqrt(d2);
    return d >= kNear && d <= kReach;
}

// Four doubles (or their masks) read and written where they lie, unaligned.
using Lanes = double __attribute__((vector_size(32), aligned(8), may_alias));
using Masks = long long __attribute__((vector_size(32), aligned(8), may_alias));

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
// Built for AVX2 too, taken where the processor has it. Sanitizer builds keep the plain version:
// their runtime is not up yet when the resolver of a cloned function runs.
#define CABLES_TARGETS __attribute__((target_clones("avx2", "default")))
#else
#define CABLES_TARGETS
#endif

// The pushes of the points [begin, end) of (bx, by) on the point (ax, ay), added to (afx, afy).
// With cables given, points of cable ac are skipped and each push is also taken from the
// point's own (bfx, bfy), so that a pair is visited once. Four points at a time.
CABLES_TARGETS void pushRange(double ax, double ay, double k, const double *bx, const double *by, int begin,
                              int end, double &afx, double &afy, const long long *cables = nullptr,
                              long long ac = 0, double *bfx = nullptr, double *bfy = nullptr)
{
    constexpr double far = kReach * kReach;
    constexpr double near = kNear * kNear;
    const Lanes vx = ax - Lanes{};
    const Lanes vy = ay - Lanes{};
    const Lanes vk = k - Lanes{};
    const Lanes farIn = far * 0.9999999 - Lanes{};
    const Lanes nearIn = near * 1.0000001 - Lanes{};
    const Lanes farOut = far * 1.0000001 - Lanes{};
    const Lanes nearOut = near * 0.9999999 - Lanes{};
    const Masks own = ac - Masks{};
    Lanes sumx = {};
    Lanes sumy = {};
    int b = begin;
    for (; b + 4 <= end; b += 4) {
        const Lanes dx = vx - *reinterpret_cast<const Lanes *>(bx + b);
        const Lanes dy = vy - *reinterpret_cast<const Lanes *>(by + b);
        const Lanes d2 = dx * dx + dy * dy;
        Masks in = (d2 < farIn) & (d2 > nearIn);
        // Squares next to the bounds are decided by the root, one by one.
        const Masks edge = ~in & (d2 <= farOut) & (d2 >= nearOut);
        if ((edge[0] | edge[1]) | (edge[2] | edge[3]))
            for (int lane = 0; lane < 4; ++lane)
                if (edge[lane])
                    in[lane] = inReach(d2[lane]) ? -1 : 0;
        if (cables)
            in &= *reinterpret_cast<const Masks *>(cables + b) != own;
        const Lanes f = Lanes(Masks(vk / d2) & in);
        const Lanes fx = dx * f;
        const Lanes fy = dy * f;
        sumx += fx;
        sumy += fy;
        if (bfx) {
            *reinterpret_cast<Lanes *>(bfx + b) -= fx;
            *reinterpret_cast<Lanes *>(bfy + b) -= fy;
        }
    }
    afx += (sumx[0] + sumx[1]) + (sumx[2] + sumx[3]);
    afy += (sumy[0] + sumy[1]) + (sumy[2] + sumy[3]);
    for (; b < end; ++b) {
        if (cables && cables[b] == ac)
            continue;
        const double dx = ax - bx[b];
        const double dy = ay - by[b];
        const double d2 = dx * dx + dy * dy;
        if (!inReach(d2))
            continue;
        const double f = k / d2;
        afx += dx * f;
        afy += dy * f;
        if (bfx) {
            bfx[b] -= dx * f;
            bfy[b] -= dy * f;
        }
    }
}

// Points sorted by row, then x, side by side, with each row's range.
struct Rows {
    struct Row {
        qint64 index;
        int begin;
        int end;
    };
    std::vector<std::pair<std::pair<qint64, double>, int>> keys; // row and x of each point, for sorting
    std::vector<int> order; // entry -> caller's index
    std::vector<double> x, y;
    std::vector<Row> rows;

    // Sorts the points (xs[i], ys[i]) for each i in which; the entries follow in order.
    void build(const std::vector<double> &xs, const std::vector<double> &ys, std::vector<int> which)
    {
        keys.clear();
        for (const int i : which)
            keys.push_back({{rowOf(ys[size_t(i)]), xs[size_t(i)]}, i});
        std::sort(keys.begin(), keys.end());
        const size_t n = keys.size();
        order.resize(n);
        for (size_t i = 0; i < n; ++i)
            order[i] = keys[i].second;
        x.resize(n);
        y.resize(n);
        rows.clear();
        for (size_t i = 0; i < n; ++i) {
            x[i] = xs[size_t(order[i])];
            y[i] = ys[size_t(order[i])];
            const qint64 r = keys[i].first.first;
            if (rows.empty() || rows.back().index != r)
                rows.push_back({r, int(i), int(i)});
            rows.back().end = int(i) + 1;
        }
    }
    std::vector<Row>::const_iterator firstRow(qint64 index) const
    {
        return std::lower_bound(rows.begin(), rows.end(), index, [](const Row &r, qint64 i) { return r.index < i; });
    }
    // The first entry of row at or right of at.
    int from(const Row &row, double at) const
    {
        return int(std::lower_bound(x.begin() + row.begin, x.begin() + row.end, at) - x.begin());
    }
    // The first entry of row right of at.
    int to(const Row &row, double at) const
    {
        return int(std::upper_bound(x.begin() + row.begin, x.begin() + row.end, at) - x.begin());
    }
};

} // namespace

void CableSet::relax(double dt)
{
    relax(dt, cables);
}

void CableSet::relax(double dt, const QList<std::shared_ptr<Cable>> &moving)
{
    double gain = dt / 20.0 * 0.05;
    if (!(gain <= 0.9999))
        gain = 0.9999;
    if (!(gain >= 0.0001))
        gain = 0.0001;
    const double k = repulsion * gain * 20.0;

    // The moving points side by side, so that a pass walks plain arrays.
    std::vector<CablePoint *> source;
    std::vector<double> px, py, weight;
    std::vector<int> cableOf;
    QSet<const Cable *> moved;
    for (qsizetype c = 0; c < moving.size(); ++c) {
        if (!moving.at(c) || moved.contains(moving.at(c).get()))
            continue;
        moved.insert(moving.at(c).get());
        for (const std::shared_ptr<CablePoint> &p : moving.at(c)->points) {
            if (!p)
                continue;
            source.push_back(p.get());
            px.push_back(p->position.x());
            py.push_back(p->position.y());
            weight.push_back(std::max(p->weight, 0.0));
            cableOf.push_back(int(c));
        }
    }
    const int count = int(source.size());
    std::vector<double> fx(size_t(count), 0.0), fy(size_t(count), 0.0);

    // The points of the cables that stay never move: they are sorted once.
    Rows still;
    {
        std::vector<double> xs, ys;
        std::vector<int> which;
        for (const std::shared_ptr<Cable> &cable : std::as_const(cables)) {
            if (!cable || moved.contains(cable.get()))
                continue;
            for (const std::shared_ptr<CablePoint> &p : cable->points) {
                // A NaN or infinite coordinate never gives a counted pair.
                if (p && std::isfinite(p->position.x()) && std::isfinite(p->position.y())) {
                    which.push_back(int(xs.size()));
                    xs.push_back(p->position.x());
                    ys.push_back(p->position.y());
                }
            }
        }
        still.build(xs, ys, std::move(which));
    }

    // For each moving point, where it was when the stretches of still points around it were
    // last looked up, and those stretches.
    struct Neighbours {
        double x = std::numeric_limits<double>::quiet_NaN();
        double y = std::numeric_limits<double>::quiet_NaN();
        int first = 0;
        int count = 0;
    };
    std::vector<Neighbours> neighbours(still.x.empty() ? 0 : size_t(count));
    std::vector<std::pair<int, int>> stretches;

    Rows live;
    std::vector<long long> liveCable;
    std::vector<double> sfx, sfy;
    for (int pass = 0; pass < kPasses; ++pass) {
        std::vector<int> which;
        which.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            if (std::isfinite(px[size_t(i)]) && std::isfinite(py[size_t(i)]))
                which.push_back(i);
        live.build(px, py, std::move(which));
        const size_t n = live.order.size();
        liveCable.resize(n);
        for (size_t i = 0; i < n; ++i)
            liveCable[i] = cableOf[size_t(live.order[i])];
        sfx.assign(n, 0.0);
        sfy.assign(n, 0.0);

        for (size_t a = 0; a < n; ++a) {
            const double ax = live.x[a];
            const double ay = live.y[a];
            const long long ac = liveCable[a];
            double afx = 0.0;
            double afy = 0.0;

            // Moving points of other cables, each pair once: the rest of a's own row right of
            // it, then the stretch of the rows below within reach. Points of one cable never
            // push each other.
            const qint64 lastRow = rowOf(ay + kReach);
            const qint64 ownRow = rowOf(ay);
            for (auto row = live.firstRow(ownRow); row != live.rows.end() && row->index <= lastRow; ++row) {
                const double half = halfStretch(row->index, ay);
                const int first = row->index == ownRow ? int(a) + 1 : live.from(*row, ax - half);
                pushRange(ax, ay, k, live.x.data(), live.y.data(), first, live.to(*row, ax + half), afx, afy,
                          liveCable.data(), ac, sfx.data(), sfy.data());
            }
            // The points that stay push a: the stretches of the rows within reach of where a
            // was when they were last looked up, widened by the drift a may have made since.
            if (neighbours.empty()) {
                sfx[a] += afx;
                sfy[a] += afy;
                continue;
            }
            Neighbours &near = neighbours[size_t(live.order[a])];
            if (!(std::abs(ax - near.x) <= kDrift && std::abs(ay - near.y) <= kDrift)) {
                near = {ax, ay, int(stretches.size()), 0};
                const double wide = kStretch + 2.0 * kDrift;
                const qint64 last = rowOf(ay + wide);
                for (auto row = still.firstRow(rowOf(ay - wide)); row != still.rows.end() && row->index <= last;
                     ++row) {
                    const double half = halfStretch(row->index, ay, wide);
                    const int from = still.from(*row, ax - half);
                    const int to = still.to(*row, ax + half);
                    if (from < to)
                        stretches.push_back({from, to});
                }
                near.count = int(stretches.size()) - near.first;
            }
            for (int r = near.first; r < near.first + near.count; ++r)
                pushRange(ax, ay, k, still.x.data(), still.y.data(), stretches[size_t(r)].first,
                          stretches[size_t(r)].second, afx, afy);
            sfx[a] += afx;
            sfy[a] += afy;
        }

        std::fill(fx.begin(), fx.end(), 0.0);
        std::fill(fy.begin(), fy.end(), 0.0);
        for (size_t i = 0; i < n; ++i) {
            fx[size_t(live.order[i])] = sfx[i];
            fy[size_t(live.order[i])] = sfy[i];
        }
        for (int i = 0; i < count; ++i) {
            px[size_t(i)] += fx[size_t(i)] * weight[size_t(i)];
            py[size_t(i)] += fy[size_t(i)] * weight[size_t(i)];
        }
    }

    for (int i = 0; i < count; ++i) {
        source[size_t(i)]->position = QPointF(px[size_t(i)], py[size_t(i)]);
        source[size_t(i)]->force = QPointF(fx[size_t(i)], fy[size_t(i)]);
    }

    for (const std::shared_ptr<Cable> &cable : moving)
        if (cable)
            if (const std::shared_ptr<Connection> connection = cable->connection.lock())
                connection->cableStale = false;
}
