#include "tracker/editors/CableSet.h"

#include "tracker/editors/Cable.h"
#include "tracker/editors/CablePoint.h"
#include "tracker/engine/song/Connection.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kReach = 200.0;
constexpr double kNear = 0.01;
constexpr int kPasses = 20;
// Cells beyond this index share the outermost cell; the distance test still decides.
constexpr double kCellLimit = 1 << 30;

qint64 cellOf(double v)
{
    return qint64(std::clamp(std::floor(v / kReach), -kCellLimit, kCellLimit));
}

quint64 cellKey(qint64 cx, qint64 cy)
{
    return (quint64(cx) << 32) ^ quint64(quint32(qint32(cy)));
}

// The points of all cables side by side, so that a pass walks plain arrays.
struct Points {
    std::vector<CablePoint *> source;
    std::vector<double> x, y, fx, fy, weight;
    std::vector<int> cable;

    void add(CablePoint *p, int c)
    {
        source.push_back(p);
        x.push_back(p->position.x());
        y.push_back(p->position.y());
        fx.push_back(0.0);
        fy.push_back(0.0);
        weight.push_back(std::max(p->weight, 0.0));
        cable.push_back(c);
    }
};

// One cell of the pass's grid: its key and its points' range in the sorted order.
struct Cell {
    quint64 key;
    int begin;
    int end;
};

} // namespace

void CableSet::relax(double dt)
{
    double gain = dt / 20.0 * 0.05;
    if (!(gain <= 0.9999))
        gain = 0.9999;
    if (!(gain >= 0.0001))
        gain = 0.0001;
    const double k = repulsion * gain * 20.0;

    Points pts;
    for (qsizetype c = 0; c < cables.size(); ++c) {
        if (!cables.at(c))
            continue;
        for (const std::shared_ptr<CablePoint> &p : cables.at(c)->points)
            if (p)
                pts.add(p.get(), int(c));
    }
    const int count = int(pts.source.size());

    // Points of different cables only push each other within kReach, so each pass sorts the
    // points into cells of that size and compares the points of neighbouring cells, each pair
    // once. Points of one cable never push each other.
    std::vector<std::pair<quint64, int>> order;
    std::vector<Cell> cells;
    // The pass's points in cell order, side by side.
    std::vector<double> sx, sy, sfx, sfy;
    std::vector<int> sc;
    order.reserve(size_t(count));
    auto pushBlock = [&](int aBegin, int aEnd, int bBegin, int bEnd, bool same) {
        for (int a = aBegin; a < aEnd; ++a) {
            const double ax = sx[size_t(a)];
            const double ay = sy[size_t(a)];
            const int ac = sc[size_t(a)];
            double afx = 0.0;
            double afy = 0.0;
            for (int b = same ? a + 1 : bBegin; b < bEnd; ++b) {
                const int bc = sc[size_t(b)];
                if (bc == ac)
                    continue;
                // The difference runs from the later cable's point to the earlier cable's.
                const double sign = ac < bc ? 1.0 : -1.0;
                const double dx = (ax - sx[size_t(b)]) * sign;
                const double dy = (ay - sy[size_t(b)]) * sign;
                const double d2 = dx * dx + dy * dy;
                if (d2 > kReach * kReach * 1.0000001)
                    continue;
                const double d = std::sqrt(d2);
                if (!(d >= kNear && d <= kReach))
                    continue;
                const double fx = dx / d2 * k * sign;
                const double fy = dy / d2 * k * sign;
                afx += fx;
                afy += fy;
                sfx[size_t(b)] -= fx;
                sfy[size_t(b)] -= fy;
            }
            sfx[size_t(a)] += afx;
            sfy[size_t(a)] += afy;
        }
    };

    for (int pass = 0; pass < kPasses; ++pass) {
        order.clear();
        for (int i = 0; i < count; ++i) {
            pts.fx[size_t(i)] = 0.0;
            pts.fy[size_t(i)] = 0.0;
            const double x = pts.x[size_t(i)];
            const double y = pts.y[size_t(i)];
            // A NaN or infinite coordinate never gives a counted pair.
            if (std::isfinite(x) && std::isfinite(y))
                order.emplace_back(cellKey(cellOf(x), cellOf(y)), i);
        }
        std::sort(order.begin(), order.end());
        const size_t n = order.size();
        sx.resize(n);
        sy.resize(n);
        sc.resize(n);
        sfx.assign(n, 0.0);
        sfy.assign(n, 0.0);
        cells.clear();
        for (size_t i = 0; i < n; ++i) {
            const int source = order[i].second;
            sx[i] = pts.x[size_t(source)];
            sy[i] = pts.y[size_t(source)];
            sc[i] = pts.cable[size_t(source)];
            if (cells.empty() || cells.back().key != order[i].first)
                cells.push_back({order[i].first, int(i), int(i)});
            cells.back().end = int(i) + 1;
        }

        for (const Cell &cell : cells) {
            pushBlock(cell.begin, cell.end, cell.begin, cell.end, true);
            // Four of the eight neighbours, one of each opposite pair, so that every two
            // neighbouring cells meet once.
            const qint64 cx = cellOf(sx[size_t(cell.begin)]);
            const qint64 cy = cellOf(sy[size_t(cell.begin)]);
            const qint64 around[4][2] = {{1, 0}, {-1, 1}, {0, 1}, {1, 1}};
            for (const auto &step : around) {
                const quint64 key = cellKey(cx + step[0], cy + step[1]);
                const auto found = std::lower_bound(cells.begin(), cells.end(), key,
                                                    [](const Cell &c, quint64 k) { return c.key < k; });
                if (found != cells.end() && found->key == key)
                    pushBlock(cell.begin, cell.end, found->begin, found->end, false);
            }
        }

        for (size_t i = 0; i < n; ++i) {
            const int source = order[i].second;
            pts.fx[size_t(source)] = sfx[i];
            pts.fy[size_t(source)] = sfy[i];
        }
        for (int i = 0; i < count; ++i) {
            pts.x[size_t(i)] += pts.fx[size_t(i)] * pts.weight[size_t(i)];
            pts.y[size_t(i)] += pts.fy[size_t(i)] * pts.weight[size_t(i)];
        }
    }

    for (int i = 0; i < count; ++i) {
        CablePoint *p = pts.source[size_t(i)];
        p->position = QPointF(pts.x[size_t(i)], pts.y[size_t(i)]);
        p->force = QPointF(pts.fx[size_t(i)], pts.fy[size_t(i)]);
    }

    for (const std::shared_ptr<Cable> &cable : cables)
        if (cable)
            if (const std::shared_ptr<Connection> connection = cable->connection.lock())
                connection->cableStale = false;
}
