/*
 * Generic graph of shared nodes and directed connections held in public lists. Each real change
 * from addNode(), connect(), removeConnection(), disconnectNode() or removeNode() goes through
 * markChanged(), which sets topologyDirty and calls the virtual topologyChanged() hook. connect()
 * refuses null or equal nodes, a pair already linked in either direction, and any edge that would
 * close a cycle, found by a depth-first search that adds the new edge on the fly. Subclasses
 * choose the connection type through createConnection().
 */
#pragma once

#include "media/ConnectResult.h"
#include "media/Connection.h"
#include "media/GraphNode.h"

#include <QList>
#include <QSet>
#include <QString>
#include <memory>

namespace media::graph {

// A directed acyclic graph of named nodes. Every change sets topologyDirty and calls
// topologyChanged(); the owner of the render plan clears the flag after rebuilding.
template <typename NodeT, typename ConnectionT = Connection<NodeT>>
class Graph {
public:
    using NodePtr = std::shared_ptr<NodeT>;
    using ConnectionPtr = std::shared_ptr<ConnectionT>;

    Graph() = default;
    Graph(const Graph &) = delete;
    Graph &operator=(const Graph &) = delete;
    virtual ~Graph()
    {
        // Connections hold the node pointers, so they are released first.
        connections.clear();
        nodes.clear();
    }

    // Called by connect() only after every check has passed.
    virtual ConnectionPtr createConnection(NodePtr from, NodePtr to)
    {
        return std::make_shared<ConnectionT>(from, to);
    }
    virtual void topologyChanged() {}

    // Linear search by uniqueID; the first match wins, and null comes back when none matches.
    NodePtr nodeById(const QString &id) const
    {
        for (const NodePtr &n : nodes)
            if (n->uniqueID == id)
                return n;
        return nullptr;
    }

    void addNode(NodePtr node)
    {
        // Null or already present nodes change nothing and raise no change notice.
        if (!node || nodes.contains(node))
            return;
        nodes.append(node);
        markChanged();
    }

    ConnectResult connect(NodePtr from, NodePtr to)
    {
        if (!from || !to)
            return {false, QStringLiteral("Invalid nodes")};
        if (from == to)
            return {false, QStringLiteral("Cannot connect node to itself")};
        for (const ConnectionPtr &c : connections) {
            // Either direction counts, so an existing A to B also refuses B to A.
            if ((c->from == from && c->to == to) || (c->from == to && c->to == from))
                return {false, QStringLiteral("Nodes are already connected")};
        }
        if (wouldFormLoop(from, to))
            return {false, QStringLiteral("Connecting these nodes would form an invalid loop")};
        ConnectionPtr connection = createConnection(from, to);
        connections.append(connection);
        markChanged();
        return {true, QString()};
    }

    void removeConnection(ConnectionPtr connection)
    {
        // Matched by pointer; a connection not in the list is ignored without a change notice.
        const qsizetype i = connections.indexOf(connection);
        if (i < 0)
            return;
        connections.removeAt(i);
        markChanged();
    }

    void disconnectNode(NodePtr node)
    {
        if (!node)
            return;
        // Collected first because removeConnection() edits the list that is being walked.
        QList<ConnectionPtr> touching;
        for (const ConnectionPtr &c : connections)
            if (c->from == node || c->to == node)
                touching.append(c);
        for (const ConnectionPtr &c : touching)
            removeConnection(c);
    }

    void removeNode(NodePtr node)
    {
        if (!node)
            return;
        // A node's connections are removed even when the node itself is not in the list.
        disconnectNode(node);
        const qsizetype i = nodes.indexOf(node);
        if (i < 0)
            return;
        nodes.removeAt(i);
        markChanged();
    }

    QList<NodePtr> nodes;
    QList<ConnectionPtr> connections;
    // Starts set so the owner builds a first plan.
    bool topologyDirty = true;

protected:
    void markChanged()
    {
        topologyDirty = true;
        topologyChanged();
    }

private:
    // Depth-first search over the graph plus the prospective edge from -> to.
    bool wouldFormLoop(const NodePtr &from, const NodePtr &to) const
    {
        // Both sets are keyed by uniqueID, so nodes sharing an ID count as one.
        QSet<QString> visited;
        QSet<QString> onPath;
        // Every node is a starting point, so parts not reachable from each other are searched too.
        for (const NodePtr &n : nodes)
            if (visit(n, from, to, visited, onPath))
                return true;
        return false;
    }

    bool visit(const NodePtr &n, const NodePtr &from, const NodePtr &to, QSet<QString> &visited,
               QSet<QString> &onPath) const
    {
        const QString id = n->uniqueID;
        if (visited.contains(id)) {
            onPath.remove(id);
            return false;
        }
        visited.insert(id);
        onPath.insert(id);
        for (const ConnectionPtr &c : connections) {
            if (c->from->uniqueID != id)
                continue;
            const NodePtr &t = c->to;
            // Reaching a node still on the current path closes a cycle.
            if (visited.contains(t->uniqueID)) {
                if (onPath.contains(t->uniqueID))
                    return true;
                continue;
            }
            if (visit(t, from, to, visited, onPath))
                return true;
        }
        // At from, the prospective edge is followed too. Example: with A to B present and
        // connect(B, A), visit(A) reaches B, which is from, and then A, which is still on the
        // path, so a loop is reported.
        if (id == from->uniqueID) {
            if (visited.contains(to->uniqueID)) {
                if (onPath.contains(to->uniqueID))
                    return true;
            } else if (visit(to, from, to, visited, onPath)) {
                return true;
            }
        }
        // Leaving a node takes it off the path while it stays visited.
        onPath.remove(id);
        return false;
    }
};

} // namespace media::graph
