/*
 * Song graph on top of the media graph base: connections it makes carry a weak link to the song,
 * and topology changes taint the song while it still exists. The rest serves the node editor.
 * nodeAt hit-tests node rects in list order. fitNodesToRect scales and centres positions into a
 * rectangle, and placeInRow lays nodes out left to right. autoArrange runs the force layout with a
 * callback that fits the result into the bounds. Every moved node reports posChanged, which taints
 * the song again.
 */
#include "tracker/engine/song/Graph.h"

#include "appkit/ThisPointerGuard.h"

#include "tracker/engine/song/ForceLayout.h"
#include "tracker/engine/song/Song.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Positions count as equal within qFuzzyCompare's relative tolerance. This lets fits that land
// back on the same point skip the posChanged call.
bool samePoint(QPointF a, QPointF b)
{
    return qFuzzyCompare(a.x(), b.x()) && qFuzzyCompare(a.y(), b.y());
}
} // namespace

Graph::Graph(const std::shared_ptr<Song> &song) : song(song) {}

Graph::ConnectionPtr Graph::createConnection(NodePtr from, NodePtr to)
{
    ThisPointerGuard guard(this);
    auto connection = std::make_shared<Connection>(std::move(from), std::move(to));
    // The connection gets the same weak song link as the graph, so it never keeps the song alive.
    connection->song = song;
    return connection;
}

void Graph::topologyChanged()
{
    ThisPointerGuard guard(this);
    if (const std::shared_ptr<Song> owner = song.lock())
        owner->taint(QStringLiteral("topologyChanged"));
}

Graph::NodePtr Graph::nodeAt(QPointF point, bool acceptNoInput, bool acceptNoOutput,
                             const NodePtr &exclude) const
{
    ThisPointerGuard guard(this);
    // Nodes are tried in list order and the first match wins, so overlapping nodes resolve to the
    // earlier one.
    for (const NodePtr &n : Base::nodes) {
        if (!n || (exclude && n == exclude))
            continue;
        if (!n->rect().contains(point))
            continue;
        if (!n->hasInput() && !acceptNoInput)
            continue;
        if (!n->hasOutput() && !acceptNoOutput)
            continue;
        return n;
    }
    return nullptr;
}

void Graph::fitNodesToRect(const QRectF &rect, const QMarginsF &margins, const QList<NodePtr> &list)
{
    ThisPointerGuard guard(this);
    if (list.isEmpty())
        return;
    // Bounds start inverted so that the first non-null node sets them.
    double minX = std::numeric_limits<double>::max(), minY = minX;
    double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
    for (const NodePtr &n : list) {
        if (!n)
            continue;
        minX = std::min(minX, n->pos.x());
        maxX = std::max(maxX, n->pos.x());
        minY = std::min(minY, n->pos.y());
        maxY = std::max(maxY, n->pos.y());
    }
    // Still inverted means the list held only null nodes, so there is nothing to fit.
    if (minX > maxX)
        return;
    const double spanX = maxX - minX;
    const double spanY = maxY - minY;
    const QRectF r = rect.marginsRemoved(margins);
    const double width = std::max(0.0, r.width());
    const double height = std::max(0.0, r.height());
    // A zero span puts no limit on the scale; with both zero the nodes go to the centre.
    double scale = std::numeric_limits<double>::infinity();
    if (spanX > 0.0)
        scale = std::min(scale, width / spanX);
    if (spanY > 0.0)
        scale = std::min(scale, height / spanY);
    // Only both spans being zero leaves the scale infinite. Scale 0 then puts every node at the
    // centre of the rectangle.
    if (!std::isfinite(scale))
        scale = 0.0;
    // Centres the scaled span. Nodes at x 0 and 200 in a 1000-wide rect with 100 margins give
    // width 800 and scale 4, so offsetX equals the left edge plus 0.
    const double offsetX = r.left() + (width - spanX * scale) / 2.0;
    const double offsetY = r.top() + (height - spanY * scale) / 2.0;
    for (const NodePtr &n : list) {
        if (!n)
            continue;
        const QPointF next((n->pos.x() - minX) * scale + offsetX, (n->pos.y() - minY) * scale + offsetY);
        // Unmoved nodes are skipped, so a repeated fit does not taint the song.
        if (samePoint(next, n->pos))
            continue;
        n->pos = next;
        n->posChanged();
    }
}

void Graph::placeInRow(QPointF &cursor, const NodePtr &node)
{
    ThisPointerGuard guard(this);
    if (!node)
        return;
    // cursor.y is a row index, scaled by this node's height. cursor.x is used as it is.
    const QPointF next(cursor.x(), cursor.y() * node->size.height());
    if (!samePoint(next, node->pos)) {
        node->pos = next;
        node->posChanged();
    }
    // Advances to the node's right edge, so the next node in the row starts where this one ends.
    cursor.setX(node->pos.x() + node->size.width());
}

void Graph::autoArrange(const QRectF &bounds)
{
    // The copy holds the node list steady for the layout and for the fit callback, which both read
    // it.
    const QList<NodePtr> list = Base::nodes;
    ForceLayout::arrange(list, Base::connections, bounds, [&] {
        fitNodesToRect(bounds, QMarginsF(100, 100, 100, 100), list);
    });
}
