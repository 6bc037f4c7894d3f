#pragma once

#include <QDebug>
#include <QList>
#include <QRectF>
#include <QVector2D>

#include <algorithm>
#include <cmath>

// Force-directed placement of graph nodes inside a rectangle: nodes repel each other,
// connections pull their ends to 0.75 times their combined widths, sources drift up and left,
// sinks down and right, nodes with more inputs than outputs to the right, and everything
// weakly to the centre. Forces are single precision. Only positions change; every moved node
// gets its posChanged() call.
class ForceLayout {
public:
    static constexpr int passes = 15;
    static constexpr int iterationsPerPass = 200;

    // Runs all passes over the nodes (pointers to GraphNode-like objects with pos, size,
    // hasInput(), hasOutput() and posChanged()) and the connections (with from and to);
    // fitToBounds() runs after every pass.
    template <typename NodePtr, typename ConnectionPtr, typename Fit>
    static void arrange(const QList<NodePtr> &nodes, const QList<ConnectionPtr> &connections,
                        const QRectF &bounds, Fit &&fitToBounds)
    {
        QList<QVector2D> forces(nodes.size());
        for (int pass = 0; pass < passes; ++pass) {
            for (int i = 0; i < iterationsPerPass; ++i)
                iterate(nodes, connections, bounds, forces);
            fitToBounds();
        }
    }

    // One iteration; forces is scratch space of one vector per node.
    template <typename NodePtr, typename ConnectionPtr>
    static void iterate(const QList<NodePtr> &nodes, const QList<ConnectionPtr> &connections,
                        const QRectF &bounds, QList<QVector2D> &forces)
    {
        const qsizetype n = nodes.size();
        if (forces.size() != n)
            forces.resize(n);
        std::fill(forces.begin(), forces.end(), QVector2D(0.0f, 0.0f));

        // Repulsion up close, a fast-fading pull further out.
        for (qsizetype i = 0; i < n; ++i) {
            const QVector2D pi(nodes[i]->pos);
            const float wi = float(nodes[i]->size.width());
            for (qsizetype j = i + 1; j < n; ++j) {
                const QVector2D d = pi - QVector2D(nodes[j]->pos);
                const float dist = hypotf(d.x(), d.y()) + 0.0001f;
                const float r = 2.5f * (wi + float(nodes[j]->size.width()));
                const float f = r <= dist ? -std::exp(r - dist) : (r - dist) / r;
                const QVector2D force = f * d.normalized();
                forces[i] += force;
                forces[j] -= force;
            }
        }

        // Springs along the connections, and how many connections enter and leave each node.
        QList<int> entering(n, 0);
        QList<int> leaving(n, 0);
        for (const ConnectionPtr &c : connections) {
            const qsizetype from = indexOf(nodes, c->from);
            const qsizetype to = indexOf(nodes, c->to);
            if (from == to) {
                qWarning() << "Identical to and from index for connection" << from;
                continue;
            }
            if (from < 0) {
                qWarning() << "Zero from index for connection" << from;
                continue;
            }
            if (to < 0) {
                qWarning() << "Zero to index for connection" << to;
                continue;
            }
            ++leaving[from];
            ++entering[to];
            const QVector2D d = QVector2D(nodes[from]->pos) - QVector2D(nodes[to]->pos);
            const float dist = d.length();
            const float length =
                0.75f * float(nodes[from]->size.width() + nodes[to]->size.width());
            const float f = length - (dist + 0.0001f);
            const QVector2D force = f * d.normalized();
            forces[from] += force;
            forces[to] -= force;
        }

        const QPointF centre = bounds.center();
        for (qsizetype i = 0; i < n; ++i) {
            const auto &node = nodes[i];
            // Sinks drift down and right, sources up and left.
            const bool in = node->hasInput();
            const bool out = node->hasOutput();
            if (in && !out)
                forces[i] += QVector2D(0.1f, 1.0f);
            else if (out && !in)
                forces[i] += QVector2D(-0.1f, -1.0f);

            // More inputs than outputs drift right, more outputs than inputs left.
            const int a = std::max(0, entering.value(i) - leaving.value(i));
            const int b = std::max(0, leaving.value(i) - entering.value(i));
            forces[i] += QVector2D(0.5f * float(a), 0.05f * float(a));
            forces[i] += QVector2D(-0.5f * float(b), -0.05f * float(b));

            const QVector2D p(node->pos);
            forces[i] += QVector2D((float(centre.x()) - p.x()) * 0.001f,
                                   (float(centre.y()) - p.y()) * 0.001f);
        }

        for (qsizetype i = 0; i < n; ++i) {
            const auto &node = nodes[i];
            const QVector2D moved = QVector2D(node->pos) + 0.15f * forces[i];
            const double halfWidth = node->size.width() / 2.0;
            const double halfHeight = node->size.height() / 2.0;
            double x = std::min(double(moved.x()), bounds.left() + bounds.width() - halfWidth);
            x = std::max(x, bounds.left() + halfWidth);
            double y = std::min(double(moved.y()), bounds.top() + bounds.height() - halfHeight);
            y = std::max(y, bounds.top() + halfHeight);
            if (qFuzzyCompare(x, node->pos.x()) && qFuzzyCompare(y, node->pos.y()))
                continue;
            node->pos = QPointF(x, y);
            node->posChanged();
        }
    }

private:
    template <typename NodePtr, typename Other>
    static qsizetype indexOf(const QList<NodePtr> &nodes, const Other &node)
    {
        for (qsizetype i = 0; i < nodes.size(); ++i)
            if (nodes[i] == node)
                return i;
        return -1;
    }
};
