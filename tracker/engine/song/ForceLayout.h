#pragma once

#include <QDebug>
#include <QList>
#include <QRectF>
#include <QVector2D>

#include <algorithm>
#include <cmath>
#include <vector>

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
        Scratch scratch(nodes.size());
        // The lists do not change during the call, so the ends are looked up once.
        for (const ConnectionPtr &c : connections)
            scratch.ends.push_back({indexOf(nodes, c->from), indexOf(nodes, c->to)});
        for (const Ends &e : scratch.ends) {
            if (e.from == e.to || e.from < 0 || e.to < 0)
                continue;
            ++scratch.leaving[size_t(e.from)];
            ++scratch.entering[size_t(e.to)];
        }
        for (int pass = 0; pass < passes; ++pass) {
            for (int i = 0; i < iterationsPerPass; ++i)
                iterate(nodes, bounds, scratch);
            fitToBounds();
        }
    }

private:
    struct Ends {
        qsizetype from;
        qsizetype to;
    };
    struct Scratch {
        explicit Scratch(qsizetype n)
            : forces(size_t(n)), positions(size_t(n)), widths(size_t(n)), entering(size_t(n), 0),
              leaving(size_t(n), 0)
        {
        }
        std::vector<QVector2D> forces;
        std::vector<QVector2D> positions;
        std::vector<float> widths;
        std::vector<Ends> ends;
        std::vector<int> entering;
        std::vector<int> leaving;
    };

    template <typename NodePtr>
    static void iterate(const QList<NodePtr> &nodes, const QRectF &bounds, Scratch &s)
    {
        const size_t n = size_t(nodes.size());
        for (size_t i = 0; i < n; ++i) {
            s.forces[i] = QVector2D(0.0f, 0.0f);
            s.positions[i] = QVector2D(nodes[qsizetype(i)]->pos);
            s.widths[i] = float(nodes[qsizetype(i)]->size.width());
        }

        // Repulsion up close, a fast-fading pull further out.
        for (size_t i = 0; i < n; ++i) {
            const QVector2D pi = s.positions[i];
            const float wi = s.widths[i];
            for (size_t j = i + 1; j < n; ++j) {
                const QVector2D d = pi - s.positions[j];
                const float dist = hypotf(d.x(), d.y()) + 0.0001f;
                const float r = 2.5f * (wi + s.widths[j]);
                const float f = r <= dist ? -std::exp(r - dist) : (r - dist) / r;
                const QVector2D force = f * d.normalized();
                s.forces[i] += force;
                s.forces[j] -= force;
            }
        }

        // Springs along the connections.
        for (const Ends &e : s.ends) {
            if (e.from == e.to) {
                qWarning() << "Identical to and from index for connection" << e.from;
                continue;
            }
            if (e.from < 0) {
                qWarning() << "Zero from index for connection" << e.from;
                continue;
            }
            if (e.to < 0) {
                qWarning() << "Zero to index for connection" << e.to;
                continue;
            }
            const size_t from = size_t(e.from), to = size_t(e.to);
            const QVector2D d = s.positions[from] - s.positions[to];
            const float dist = d.length();
            const float length = 0.75f * (s.widths[from] + s.widths[to]);
            const float f = length - (dist + 0.0001f);
            const QVector2D force = f * d.normalized();
            s.forces[from] += force;
            s.forces[to] -= force;
        }

        const QPointF centre = bounds.center();
        for (size_t i = 0; i < n; ++i) {
            const auto &node = nodes[qsizetype(i)];
            // Sinks drift down and right, sources up and left.
            const bool in = node->hasInput();
            const bool out = node->hasOutput();
            if (in && !out)
                s.forces[i] += QVector2D(0.1f, 1.0f);
            else if (out && !in)
                s.forces[i] += QVector2D(-0.1f, -1.0f);

            // More inputs than outputs drift right, more outputs than inputs left.
            const int a = std::max(0, s.entering[i] - s.leaving[i]);
            const int b = std::max(0, s.leaving[i] - s.entering[i]);
            s.forces[i] += QVector2D(0.5f * float(a), 0.05f * float(a));
            s.forces[i] += QVector2D(-0.5f * float(b), -0.05f * float(b));

            const QVector2D p = s.positions[i];
            s.forces[i] += QVector2D((float(centre.x()) - p.x()) * 0.001f,
                                     (float(centre.y()) - p.y()) * 0.001f);
        }

        for (size_t i = 0; i < n; ++i) {
            const auto &node = nodes[qsizetype(i)];
            const QVector2D moved = s.positions[i] + 0.15f * s.forces[i];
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

    template <typename NodePtr, typename Other>
    static qsizetype indexOf(const QList<NodePtr> &nodes, const Other &node)
    {
        for (qsizetype i = 0; i < nodes.size(); ++i)
            if (nodes[i] == node)
                return i;
        return -1;
    }
};
