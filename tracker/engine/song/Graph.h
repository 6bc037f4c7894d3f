#pragma once

#include "media/Graph.h"
#include "tracker/engine/song/Connection.h"
#include "tracker/engine/song/Node.h"

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <memory>

class Song;

// The song graph. Every topology change taints the song.
// The node list is read through nodes(); the render plan builder takes the base:
// RenderPlanBuilder(static_cast<const Graph::Base &>(graph)).
class Graph : public media::graph::Graph<kelt::Node, Connection> {
public:
    using Base = media::graph::Graph<kelt::Node, Connection>;

    explicit Graph(const std::shared_ptr<Song> &song);

    ConnectionPtr createConnection(NodePtr from, NodePtr to) override;
    void topologyChanged() override;

    // A copy of the node list, in order.
    QList<NodePtr> nodes() const { return Base::nodes; }
    // First node whose rect contains point, taking input (or acceptNoInput), giving
    // output (or acceptNoOutput), and not exclude.
    NodePtr nodeAt(QPointF point, bool acceptNoInput, bool acceptNoOutput,
                   const NodePtr &exclude = nullptr) const;
    // Scales and centres the node positions into rect less margins.
    void fitNodesToRect(const QRectF &rect, const QMarginsF &margins, const QList<NodePtr> &nodes);
    // Puts node at (cursor.x, cursor.y * height), then moves cursor.x past it.
    void placeInRow(QPointF &cursor, const NodePtr &node);
    // Force-directed layout of the nodes inside bounds; each of its passes ends with a fit
    // into bounds less 100 on every side.
    void autoArrange(const QRectF &bounds);

    std::weak_ptr<Song> song; // owner; not kept alive by its graph
};
