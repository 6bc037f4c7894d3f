/*
 * Copies a graph's nodes (their address as key, name and audio node) and its connections into flat
 * lists, with each connection turned into a pair of positions in the node list. build() then
 * compiles these lists into a shared RenderPlan.
 */
#pragma once

#include "media/RenderPlan.h"

#include <QList>
#include <QString>
#include <memory>

// Compiles a graph into a RenderPlan. Works on any Graph whose node type has an
// `audioNodeOf(const NodeT &)` function reachable by argument-dependent lookup.
class RenderPlanBuilder {
public:
    template <typename GraphT>
    explicit RenderPlanBuilder(const GraphT &graph)
    {
        // Nodes are listed first, in graph order, so that each connection below can be resolved to
        // positions in this list.
        for (const auto &n : graph.nodes)
            nodes.append({n.get(), n->name, audioNodeOf(*n)});
        for (const auto &c : graph.connections) {
            const int from = indexOf(c->from.get());
            const int to = indexOf(c->to.get());
            // A connection is kept only when both of its ends are among the listed nodes. Any
            // other connection is dropped without a log entry.
            if (from >= 0 && to >= 0)
                edges.append({from, to});
        }
    }

    std::shared_ptr<RenderPlan> build();

    QList<QString> log;

private:
    struct NodeEntry {
        // The node's address, used only to match connection ends to entries.
        const void *key;
        QString name;
        std::shared_ptr<AudioNode> audioNode;
    };
    struct Edge {
        int from;
        int to;
    };
    struct Dowry {
        std::shared_ptr<AudioBuffer> buffer;
    };

    int indexOf(const void *key) const;
    std::shared_ptr<AudioBuffer> acquire();
    void emitOp(RenderOpType type, QList<std::shared_ptr<AudioBuffer>> buffers, int node = -1);
    void processNode(int n);
    bool hasSources(int n) const;
    bool hasTargets(int n) const;

    QList<NodeEntry> nodes;
    QList<Edge> edges;
    std::shared_ptr<RenderPlan> plan;
    QList<Dowry> dowries;
    QList<std::shared_ptr<AudioBuffer>> pool;
};
