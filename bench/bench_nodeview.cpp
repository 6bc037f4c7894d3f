// Cost of the node graph editor on a graph of 100 nodes and 150 connections spread over a
// 1920 x 1080 view: a full repaint, a cable rebuild (with its relaxation), one wheel step
// (moving every node and its cable points, and repainting), and the edits that end in new
// cables: a node dragged and released, and a connection drawn with Shift + drag (each with the
// repaint that follows). The full cable rebuild is the baseline of those edits. Two layouts: neighbours joined in a
// 10 x 10 grid (short cables, as songs are usually laid out) and random pairs (long cables
// crossing the whole view). "budget_percent" is the share of a 16 ms frame; the baselines are
// the memcpy of one 1920 x 1080 frame and the relaxation comparing every pair of points of
// different cables, which the cable set replaces by a grid of 200-unit cells.
#include "FrameBench.h"
#include "tracker/editors/Cable.h"
#include "tracker/editors/CablePoint.h"
#include "tracker/editors/CableSet.h"
#include "tracker/editors/NodeView.h"
#include "tracker/engine/song/Connection.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Song.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QWheelEvent>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

using framebench::Clock;
using framebench::setFrameCounters;

// range 0: grid neighbours, 1: random pairs.
std::shared_ptr<Song> makeSong(int layout)
{
    auto song = std::make_shared<Song>();
    song->self = song;
    song->setGraph(std::make_shared<Graph>(song));
    const std::shared_ptr<Graph> graph = song->graph();
    QRandomGenerator random(7);
    QList<std::shared_ptr<kelt::Node>> nodes;
    for (int i = 0; i < 100; ++i) {
        const QPointF pos(110 + (i % 10) * 190 + random.bounded(30.0), 80 + (i / 10) * 100 + random.bounded(20.0));
        auto node = std::make_shared<kelt::Node>(song, QStringLiteral("Amp %1").arg(i), QStringLiteral("Amp"), pos);
        graph->addNode(node);
        nodes << node;
    }
    int made = 0;
    if (layout == 0) {
        // Left to right along each row, then down the columns: no loops.
        for (int i = 0; i < 100 && made < 150; ++i)
            if (i % 10 != 9 && graph->connect(nodes[i], nodes[i + 1]).ok)
                ++made;
        for (int i = 0; i + 10 < 100 && made < 150; ++i)
            if (graph->connect(nodes[i], nodes[i + 10]).ok)
                ++made;
    } else {
        // Always from a lower to a higher index: no loops.
        while (made < 150) {
            const int a = int(random.bounded(99));
            const int b = a + 1 + int(random.bounded(99 - a));
            if (graph->connect(nodes[a], nodes[b]).ok)
                ++made;
        }
    }
    return song;
}

// slot 0 serves the repaint, rebuild and wheel cases, slot 1 the edits, so that an edit always
// starts from the layout as made.
NodeView *viewFor(int layout, int slot = 0)
{
    static NodeView *views[2][2] = {};
    static std::shared_ptr<Song> songs[2][2];
    if (!views[slot][layout]) {
        songs[slot][layout] = makeSong(layout);
        views[slot][layout] = new NodeView;
        views[slot][layout]->resize(1920, 1080);
        views[slot][layout]->setSong(songs[slot][layout]);
        views[slot][layout]->updateCables();
    }
    return views[slot][layout];
}

std::string layoutLabel(int layout)
{
    return layout == 0 ? "grid neighbours" : "random pairs";
}

void BM_Repaint(benchmark::State &state)
{
    NodeView *view = viewFor(int(state.range(0)));
    QImage frame(view->size(), QImage::Format_ARGB32_Premultiplied);
    view->render(&frame); // renders the labels once
    const auto start = Clock::now();
    for (auto _ : state) {
        view->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    setFrameCounters(state, start, Clock::now());
    state.SetLabel(layoutLabel(int(state.range(0))));
}

void BM_UpdateCables(benchmark::State &state)
{
    NodeView *view = viewFor(int(state.range(0)));
    qsizetype points = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        view->updateCables();
        benchmark::ClobberMemory();
    }
    setFrameCounters(state, start, Clock::now());
    for (const auto &cable : view->cables->cables)
        points += cable->points.size();
    state.counters["cable_points"] = double(points);
    state.SetLabel(layoutLabel(int(state.range(0))));
}

// Alternate steps away from and towards the user, so the graph stays where it is.
void BM_WheelStep(benchmark::State &state)
{
    NodeView *view = viewFor(int(state.range(0)));
    QImage frame(view->size(), QImage::Format_ARGB32_Premultiplied);
    const QPointF centre(960, 540);
    int delta = 120;
    const auto start = Clock::now();
    for (auto _ : state) {
        QWheelEvent event(centre, centre, QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(view, &event);
        view->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
        delta = -delta;
    }
    setFrameCounters(state, start, Clock::now());
    state.SetLabel(layoutLabel(int(state.range(0))));
}

void sendMouse(NodeView *view, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, at, view->mapToGlobal(at), button, held, modifiers);
    QApplication::sendEvent(view, &event);
}

// The node of the graph with the most connections: the drag that moves the most cables.
std::shared_ptr<kelt::Node> busiestNode(const Graph &graph)
{
    std::shared_ptr<kelt::Node> best;
    int bestCount = -1;
    for (const auto &node : graph.nodes()) {
        int count = 0;
        for (const auto &connection : graph.connections)
            if (connection->from == node || connection->to == node)
                ++count;
        if (count > bestCount) {
            best = node;
            bestCount = count;
        }
    }
    return best;
}

void setMeasuredCounters(benchmark::State &state, Clock::duration measured)
{
    if (state.iterations() == 0)
        return;
    const double ms = std::chrono::duration<double, std::milli>(measured).count() / double(state.iterations());
    state.counters["ms_per_frame"] = ms;
    state.counters["budget_percent"] = ms / framebench::frameBudgetMs * 100.0;
}

// The busiest node dragged by (40, 30) and released, then back again, each release repainted.
void BM_DragRelease(benchmark::State &state)
{
    NodeView *view = viewFor(int(state.range(0)), 1);
    view->updateCables();
    QImage frame(view->size(), QImage::Format_ARGB32_Premultiplied);
    const std::shared_ptr<kelt::Node> node = busiestNode(*view->song->graph());
    QPointF by(40, 30);
    const auto start = Clock::now();
    for (auto _ : state) {
        const QPointF at = node->pos;
        sendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::NoModifier);
        sendMouse(view, QEvent::MouseMove, at + by / 2, Qt::NoButton, Qt::NoModifier);
        sendMouse(view, QEvent::MouseButtonRelease, at + by, Qt::LeftButton, Qt::NoModifier);
        view->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
        by = -by;
    }
    setFrameCounters(state, start, Clock::now());
    state.SetLabel(layoutLabel(int(state.range(0))));
}

// A Shift + drag from one node onto another, released and repainted; the new connection is
// deleted again outside the measured time.
void BM_Connect(benchmark::State &state)
{
    NodeView *view = viewFor(int(state.range(0)), 1);
    view->updateCables();
    QImage frame(view->size(), QImage::Format_ARGB32_Premultiplied);
    const std::shared_ptr<Graph> graph = view->song->graph();
    // Connections run from lower to higher list positions, so one more that way never loops.
    const QList<std::shared_ptr<kelt::Node>> nodes = graph->nodes();
    const auto connected = [&graph](const std::shared_ptr<kelt::Node> &a, const std::shared_ptr<kelt::Node> &b) {
        for (const auto &c : graph->connections)
            if ((c->from == a && c->to == b) || (c->from == b && c->to == a))
                return true;
        return false;
    };
    std::shared_ptr<kelt::Node> from, to;
    for (qsizetype a = 0; a < nodes.size() && !from; ++a)
        for (qsizetype b = nodes.size() - 1; b > a && !from; --b)
            if (!connected(nodes[a], nodes[b]) && QLineF(nodes[a]->pos, nodes[b]->pos).length() > 800) {
                from = nodes[a];
                to = nodes[b];
            }
    if (!from) {
        state.SkipWithError("no pair of nodes to connect");
        return;
    }
    Clock::duration measured{};
    for (auto _ : state) {
        const auto start = Clock::now();
        sendMouse(view, QEvent::MouseButtonPress, from->pos, Qt::LeftButton, Qt::ShiftModifier);
        sendMouse(view, QEvent::MouseMove, to->pos, Qt::NoButton, Qt::ShiftModifier);
        sendMouse(view, QEvent::MouseButtonRelease, to->pos, Qt::LeftButton, Qt::ShiftModifier);
        view->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
        measured += Clock::now() - start;
        state.PauseTiming();
        const std::shared_ptr<Connection> made = graph->connections.isEmpty() ? nullptr : graph->connections.last();
        if (!made || made->from != from || made->to != to) {
            state.ResumeTiming();
            state.SkipWithError("the drag made no connection");
            return;
        }
        view->deleteConnection(made);
        state.ResumeTiming();
    }
    setMeasuredCounters(state, measured);
    state.SetLabel(layoutLabel(int(state.range(0))));
}

// The relaxation as a loop over every pair of points of different cables.
void BM_RelaxEveryPairBaseline(benchmark::State &state)
{
    NodeView *view = viewFor(int(state.range(0)));
    view->updateCables();
    QList<QList<QPointF>> straight;
    for (const auto &cable : view->cables->cables) {
        QList<QPointF> line;
        const QPointF a = cable->points.first()->position;
        const QPointF b = cable->points.last()->position;
        const qsizetype n = cable->points.size() - 1;
        for (qsizetype i = 0; i <= n; ++i)
            line << a + (b - a) * (double(i) / double(n));
        straight << line;
    }
    const QList<std::shared_ptr<Cable>> &cables = view->cables->cables;
    const double k = 0.25 * 20.0;
    const auto start = Clock::now();
    for (auto _ : state) {
        for (qsizetype c = 0; c < cables.size(); ++c)
            for (qsizetype i = 0; i < cables[c]->points.size(); ++i)
                cables[c]->points[i]->position = straight[c][i];
        for (int pass = 0; pass < 20; ++pass) {
            for (const auto &cable : cables)
                for (const auto &p : cable->points)
                    p->force = QPointF();
            for (qsizetype i = 0; i < cables.size(); ++i)
                for (qsizetype j = i + 1; j < cables.size(); ++j)
                    for (const auto &p : cables[i]->points)
                        for (const auto &q : cables[j]->points) {
                            const QPointF d = p->position - q->position;
                            const double len = std::hypot(d.x(), d.y());
                            if (std::isnan(len) || len < 0.01 || len > 200.0)
                                continue;
                            const QPointF f = d / (len * len) * k;
                            p->force += f;
                            q->force -= f;
                        }
            for (const auto &cable : cables)
                for (const auto &p : cable->points)
                    p->position += p->force * std::max(p->weight, 0.0);
        }
        benchmark::ClobberMemory();
    }
    setFrameCounters(state, start, Clock::now());
    state.SetLabel(layoutLabel(int(state.range(0))) + ", every pair");
}

void BM_FrameCopyBaseline(benchmark::State &state)
{
    framebench::frameCopyBaseline(state);
}

} // namespace

BENCHMARK(BM_Repaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateCables)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WheelStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DragRelease)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Connect)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RelaxEveryPairBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameCopyBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qSetMessagePattern("%{if-debug}%{endif}%{if-warning}%{message}%{endif}");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(nullptr);
    std::_Exit(0);
}
