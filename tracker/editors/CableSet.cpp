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

struct Item {
    CablePoint *point;
    int cable;
};

qint64 cellOf(double v)
{
    return qint64(std::clamp(std::floor(v / kReach), -kCellLimit, kCellLimit));
}

quint64 cellKey(qint64 cx, qint64 cy)
{
    return (quint64(cx) << 32) ^ quint64(quint32(qint32(cy)));
}

} // namespace

void CableSet::relax(double dt)
{
    double gain = dt / 20.0 * 0.05;
    if (!(gain <= 0.9999))
        gain = 0.9999;
    if (!(gain >= 0.0001))
        gain = 0.0001;
    const double k = repulsion * gain * 20.0;

    std::vector<Item> items;
    for (qsizetype c = 0; c < cables.size(); ++c) {
        if (!cables.at(c))
            continue;
        for (const std::shared_ptr<CablePoint> &p : cables.at(c)->points)
            if (p)
                items.push_back({p.get(), int(c)});
    }

    // Points of different cables only push each other within kReach, so each pass sorts the
    // points into cells of that size and compares a point with the 3 x 3 cells around it.
    std::vector<std::pair<quint64, int>> cells;
    cells.reserve(items.size());
    for (int pass = 0; pass < kPasses; ++pass) {
        cells.clear();
        for (int i = 0; i < int(items.size()); ++i) {
            Item &item = items[size_t(i)];
            item.point->force = QPointF(0, 0);
            const QPointF at = item.point->position;
            // A NaN or infinite coordinate never gives a counted pair.
            if (std::isfinite(at.x()) && std::isfinite(at.y()))
                cells.emplace_back(cellKey(cellOf(at.x()), cellOf(at.y())), i);
        }
        std::sort(cells.begin(), cells.end());

        for (const auto &[key, a] : cells) {
            const Item &p = items[size_t(a)];
            const QPointF pa = p.point->position;
            const qint64 cx = cellOf(pa.x());
            const qint64 cy = cellOf(pa.y());
            for (qint64 dx = -1; dx <= 1; ++dx) {
                for (qint64 dy = -1; dy <= 1; ++dy) {
                    const quint64 near = cellKey(cx + dx, cy + dy);
                    auto it = std::lower_bound(cells.begin(), cells.end(), std::make_pair(near, -1));
                    for (; it != cells.end() && it->first == near; ++it) {
                        const Item &q = items[size_t(it->second)];
                        if (q.cable <= p.cable)
                            continue;
                        const double ddx = pa.x() - q.point->position.x();
                        const double ddy = pa.y() - q.point->position.y();
                        if (std::isnan(ddx) || std::isnan(ddy))
                            continue;
                        const double d2 = ddx * ddx + ddy * ddy;
                        const double d = std::sqrt(d2);
                        if (d < kNear || d > kReach)
                            continue;
                        const QPointF f(ddx / d2 * k, ddy / d2 * k);
                        p.point->force += f;
                        q.point->force -= f;
                    }
                }
            }
        }

        for (const Item &item : items)
            item.point->position += item.point->force * std::max(item.point->weight, 0.0);
    }

    for (const std::shared_ptr<Cable> &cable : cables)
        if (cable)
            if (const std::shared_ptr<Connection> connection = cable->connection.lock())
                connection->cableStale = false;
}
