#include "common/TestMain.h"
#include "tracker/engine/song/ForceLayout.h"

#include "media/Graph.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Song.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>

namespace {

// A plain graph node whose audio flags are set by the test; counts its move notifications.
class TestNode : public media::graph::GraphNode {
public:
    TestNode(const QString &id, bool in, bool out, QPointF at)
        : GraphNode(id, id, at), in(in), out(out)
    {
    }
    bool hasInput() const override { return in; }
    bool hasOutput() const override { return out; }
    void posChanged() override { ++moves; }

    bool in;
    bool out;
    int moves = 0;
};

using TestGraph = media::graph::Graph<TestNode>;
using NodePtr = std::shared_ptr<TestNode>;

NodePtr addNode(TestGraph &g, const QString &id, bool in, bool out, QPointF at)
{
    auto n = std::make_shared<TestNode>(id, in, out, at);
    g.addNode(n);
    return n;
}

template <typename P>
double distance(const P &a, const P &b)
{
    return std::hypot(a->pos.x() - b->pos.x(), a->pos.y() - b->pos.y());
}

int fits = 0;
void arrange(TestGraph &g, const QRectF &bounds)
{
    ForceLayout::arrange(g.nodes, g.connections, bounds, [] { ++fits; });
}

// Collects warnings while alive.
struct WarningLog {
    WarningLog()
    {
        messages().clear();
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtWarningMsg)
                messages().append(text);
        });
    }
    ~WarningLog() { qInstallMessageHandler(previous); }
    static QStringList &messages()
    {
        static QStringList list;
        return list;
    }
    QtMessageHandler previous;
};

const QRectF wide(0, 0, 4000, 4000);

} // namespace

class TestAutoArrange : public QObject {
    Q_OBJECT
private slots:
    void connectedPairSettlesApart();
    void unconnectedNodesSpread();
    void nodesInsideBounds_data();
    void nodesInsideBounds();
    void restingNodeStays();
    void deterministic();
    void brokenConnectionsSkipped_data();
    void brokenConnectionsSkipped();
    void songGraph();
};

void TestAutoArrange::connectedPairSettlesApart()
{
    TestGraph g;
    auto source = addNode(g, "source", false, true, QPointF(2000, 2000));
    auto sink = addNode(g, "sink", true, false, QPointF(2010, 1990));
    QVERIFY(g.connect(source, sink).ok);
    fits = 0;
    arrange(g, wide);
    QCOMPARE(fits, ForceLayout::passes);
    // The spring holds them near 0.75 x (80 + 80) = 120 apart; the repulsion and the biases
    // stretch it a little.
    const double d = distance(source, sink);
    QVERIFY2(d > 118.0 && d < 130.0, qPrintable(QString::number(d)));
    // The source ends above and to the left of the sink (y grows downwards).
    QVERIFY(source->pos.x() < sink->pos.x());
    QVERIFY(source->pos.y() < sink->pos.y());
    QVERIFY(source->moves > 0 && sink->moves > 0);
}

void TestAutoArrange::unconnectedNodesSpread()
{
    TestGraph g;
    QList<NodePtr> nodes;
    for (int i = 0; i < 5; ++i)
        nodes.append(addNode(g, QString::number(i), true, true, QPointF(2000 + 7 * i, 2000 + 3 * i * i)));
    arrange(g, wide);
    // Nodes closer than 2.5 x their combined widths (400) push apart; the pull to the centre
    // keeps them from going all the way.
    for (int i = 0; i < nodes.size(); ++i)
        for (int j = i + 1; j < nodes.size(); ++j)
            QVERIFY2(distance(nodes[i], nodes[j]) > 150.0,
                     qPrintable(QStringLiteral("%1-%2: %3").arg(i).arg(j).arg(distance(nodes[i], nodes[j]))));
}

void TestAutoArrange::nodesInsideBounds_data()
{
    QTest::addColumn<QRectF>("bounds");
    QTest::addColumn<bool>("pinned");
    QTest::newRow("roomy") << QRectF(-300, 100, 900, 700) << false;
    QTest::newRow("cramped") << QRectF(50, 50, 200, 120) << false;
    QTest::newRow("smaller than a node") << QRectF(10, 20, 30, 10) << true;
}

void TestAutoArrange::nodesInsideBounds()
{
    QFETCH(QRectF, bounds);
    QFETCH(bool, pinned);

    TestGraph g;
    QList<NodePtr> nodes;
    QRandomGenerator random(7);
    for (int i = 0; i < 8; ++i)
        nodes.append(addNode(g, QString::number(i), i % 3 != 0, i % 3 != 1,
                             QPointF(random.bounded(-500, 1500), random.bounded(-500, 1500))));
    for (int i = 1; i < nodes.size(); i += 2)
        g.connect(nodes[i - 1], nodes[i]);
    arrange(g, bounds);
    for (const NodePtr &n : nodes) {
        if (pinned) {
            // In a rectangle narrower and lower than the node every coordinate ends at the
            // left or top edge plus half the node.
            QCOMPARE(n->pos, QPointF(bounds.left() + 40, bounds.top() + 22));
        } else {
            QVERIFY(n->pos.x() >= bounds.left() + 40 - 1e-3);
            QVERIFY(n->pos.x() <= bounds.right() - 40 + 1e-3);
            QVERIFY(n->pos.y() >= bounds.top() + 22 - 1e-3);
            QVERIFY(n->pos.y() <= bounds.bottom() - 22 + 1e-3);
        }
    }
}

void TestAutoArrange::restingNodeStays()
{
    // A lone node without audio flags at the centre feels no force: it keeps its place and
    // is never reported as moved.
    TestGraph g;
    auto lone = addNode(g, "lone", false, false, wide.center());
    arrange(g, wide);
    QCOMPARE(lone->pos, wide.center());
    QCOMPARE(lone->moves, 0);

    // Nothing to do for an empty graph; the fit still runs after every pass.
    TestGraph empty;
    fits = 0;
    arrange(empty, wide);
    QCOMPARE(fits, ForceLayout::passes);
}

void TestAutoArrange::deterministic()
{
    auto build = [](TestGraph &g, quint32 seed) {
        QRandomGenerator random(seed);
        QList<NodePtr> nodes;
        for (int i = 0; i < 12; ++i)
            nodes.append(addNode(g, QString::number(i), random.bounded(2) == 1, random.bounded(2) == 1,
                                 QPointF(random.bounded(0, 1000), random.bounded(0, 1000))));
        for (int i = 0; i < 14; ++i)
            g.connect(nodes[random.bounded(12)], nodes[random.bounded(12)]);
        return nodes;
    };
    TestGraph a, b, c;
    const auto na = build(a, 1234);
    const auto nb = build(b, 1234);
    const auto nc = build(c, 99);
    arrange(a, QRectF(0, 0, 1600, 900));
    arrange(b, QRectF(0, 0, 1600, 900));
    arrange(c, QRectF(0, 0, 1600, 900));
    bool differs = false;
    for (int i = 0; i < na.size(); ++i) {
        QCOMPARE(na[i]->pos, nb[i]->pos);
        differs = differs || na[i]->pos != nc[i]->pos;
    }
    QVERIFY(differs);
}

void TestAutoArrange::brokenConnectionsSkipped_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("warning");
    QTest::newRow("missing source") << 0 << "Zero from index for connection -1";
    QTest::newRow("missing target") << 1 << "Zero to index for connection -1";
    QTest::newRow("both missing") << 2 << "Identical to and from index for connection -1";
}

void TestAutoArrange::brokenConnectionsSkipped()
{
    QFETCH(int, kind);
    QFETCH(QString, warning);

    TestGraph g, twin;
    auto a = addNode(g, "a", false, true, QPointF(1000, 1000));
    auto b = addNode(g, "b", true, false, QPointF(1100, 1050));
    auto ta = addNode(twin, "a", false, true, QPointF(1000, 1000));
    auto tb = addNode(twin, "b", true, false, QPointF(1100, 1050));
    auto stray = std::make_shared<TestNode>("stray", true, true, QPointF(0, 0));
    auto other = std::make_shared<TestNode>("other", true, true, QPointF(5, 5));
    g.connect(a, b);
    twin.connect(ta, tb);
    auto broken = std::make_shared<media::graph::Connection<TestNode>>(
        kind == 0 || kind == 2 ? stray : a, kind == 1 ? stray : (kind == 2 ? other : b));
    g.connections.append(broken);

    {
        WarningLog log;
        arrange(g, wide);
        // Skipped once per iteration, with the rest of the layout going on.
        QCOMPARE(log.messages().size(), ForceLayout::passes * ForceLayout::iterationsPerPass);
        QCOMPARE(log.messages().first(), warning);
    }
    arrange(twin, wide);
    QCOMPARE(a->pos, ta->pos);
    QCOMPARE(b->pos, tb->pos);
}

void TestAutoArrange::songGraph()
{
    // A chain Saw -> Amp -> Output piled up near the output, arranged in the song's graph.
    auto build = [] {
        const auto song = Song::createDefault(16);
        const auto graph = song->graph();
        const auto output = graph->nodes().first();
        auto saw = std::make_shared<kelt::Node>(song, "Saw", "Saw", QPointF(790, 505));
        auto amp = std::make_shared<kelt::Node>(song, "Amp", "Amp", QPointF(812, 497));
        graph->addNode(saw);
        graph->addNode(amp);
        graph->connect(saw, amp);
        graph->connect(amp, output);
        song->untaint(QStringLiteral("test"));
        return song;
    };
    const QRectF bounds(0, 0, 1600, 1000);
    const auto song = build();
    song->graph()->autoArrange(bounds);
    const auto nodes = song->graph()->nodes();
    const auto output = nodes[0], saw = nodes[1], amp = nodes[2];

    // Every pass ends with the fit into the bounds less 100 on each side.
    const QRectF inner = bounds.marginsRemoved(QMarginsF(100, 100, 100, 100));
    for (const auto &n : nodes)
        QVERIFY2(n->pos.x() >= inner.left() - 1e-6 && n->pos.x() <= inner.right() + 1e-6
                     && n->pos.y() >= inner.top() - 1e-6 && n->pos.y() <= inner.bottom() + 1e-6,
                 qPrintable(n->name));
    // Audio flows from the top left to the bottom right.
    QVERIFY(saw->pos.x() < amp->pos.x() && amp->pos.x() < output->pos.x());
    QVERIFY(saw->pos.y() < output->pos.y());
    QVERIFY(distance(saw, amp) > 100.0 && distance(amp, output) > 100.0);
    QVERIFY(song->tainted);
    QCOMPARE(song->taintedBy, QStringLiteral("setPos"));

    const auto again = build();
    again->graph()->autoArrange(bounds);
    for (int i = 0; i < nodes.size(); ++i)
        QCOMPARE(again->graph()->nodes()[i]->pos, nodes[i]->pos);
}

VANTOR_TEST_MAIN(TestAutoArrange)
#include "tst_autoarrange.moc"
