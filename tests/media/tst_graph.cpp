/*
 * Exercises the Graph template and GraphNode through small graphs built fresh in each test.
 * CountingGraph records every topologyChanged call, so a test can compare notification counts
 * before and after an operation, alongside the topologyDirty flag it first clears by hand.
 * Connection tests start from a fixed chain and check both the ConnectResult message and that a
 * refused call leaves the connections, the flag and the count untouched. Node tests check
 * generated identifiers, lookups by id, and that setters call their hooks only when a value
 * changes.
 */
#include "common/TestMain.h"
#include "media/Graph.h"
#include "media/Node.h"

#include <QtTest>

using namespace media::graph;

namespace {

// Counts every topology notification.
class CountingGraph : public Graph<GraphNode> {
public:
    // Replaces the notification with a counter; topologyDirty is still set by the graph itself, as
    // addNode checks.
    void topologyChanged() override { ++notifications; }
    int notifications = 0;
};

std::shared_ptr<GraphNode> node(const QString &id)
{
    return std::make_shared<GraphNode>(id, id);
}

} // namespace

class TestGraph : public QObject {
    Q_OBJECT
private slots:
    void generatedIdentifiers();
    void addNode();
    void connectRefusals_data();
    void connectRefusals();
    void connectSucceedsAndNotifies();
    void removeNodeNotifiesPerConnection();
    void lookups();
    void setterHooks();
};

// Relies on running first: Qt runs slots in declaration order, so these two are the first nodes of
// the process and get counters 0 and 1.
void TestGraph::generatedIdentifiers()
{
    // The process-wide counter is shared by every node type and starts at 0.
    GraphNode plain(QStringLiteral("a"));
    media::audio::Node wrapped(QStringLiteral("b"), nullptr);
    QVERIFY2(plain.uniqueID.startsWith(QStringLiteral("node_0_")), qPrintable(plain.uniqueID));
    QVERIFY2(wrapped.uniqueID.startsWith(QStringLiteral("node_1_")), qPrintable(wrapped.uniqueID));
    // The id has the form node_<counter>_<milliseconds>; the section from field 2 on yields the
    // millisecond stamp, which must lie within a minute of now.
    const qint64 stamp = plain.uniqueID.section(QLatin1Char('_'), 2).toLongLong();
    QVERIFY(qAbs(stamp - QDateTime::currentMSecsSinceEpoch()) < 60000);
    GraphNode given(QStringLiteral("c"), QStringLiteral("stored-id"));
    QCOMPARE(given.uniqueID, QStringLiteral("stored-id"));
    QCOMPARE(given.size, QSizeF(80, 44));
    QCOMPARE(plain.typeName(), QStringLiteral("generic"));
    QCOMPARE(wrapped.typeName(), QStringLiteral("none"));
    QVERIFY(!wrapped.hasInput() && !wrapped.hasOutput());
}

void TestGraph::addNode()
{
    CountingGraph g;
    QVERIFY(g.topologyDirty);
    g.topologyDirty = false;
    auto a = node("a");
    g.addNode(a);
    // A second add of the same pointer and an add of nullptr are both ignored, leaving one node
    // and one notification.
    g.addNode(a);
    g.addNode(nullptr);
    QCOMPARE(g.nodes.size(), 1);
    QCOMPARE(g.notifications, 1);
    QVERIFY(g.topologyDirty);
}

void TestGraph::connectRefusals_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("message");
    // Present: a -> b, b -> c.
    QTest::newRow("null from") << "" << "a" << "Invalid nodes";
    QTest::newRow("both null") << "" << "" << "Invalid nodes";
    QTest::newRow("self") << "a" << "a" << "Cannot connect node to itself";
    QTest::newRow("same direction") << "a" << "b" << "Nodes are already connected";
    // The existing a -> b also blocks b -> a: a connection counts as present in either direction,
    // and this is reported as such rather than as a loop.
    QTest::newRow("reverse direction") << "b" << "a" << "Nodes are already connected";
    // c -> a would close a -> b -> c -> a, so it is refused as a loop.
    QTest::newRow("closing a loop") << "c" << "a" << "Connecting these nodes would form an invalid loop";
}

void TestGraph::connectRefusals()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, message);
    CountingGraph g;
    for (const char *id : {"a", "b", "c"})
        g.addNode(node(id));
    QVERIFY(g.connect(g.nodeById("a"), g.nodeById("b")).ok);
    QVERIFY(g.connect(g.nodeById("b"), g.nodeById("c")).ok);
    g.topologyDirty = false;
    const int before = g.notifications;

    // An empty column is passed as a null node.
    const ConnectResult r = g.connect(from.isEmpty() ? nullptr : g.nodeById(from),
                                      to.isEmpty() ? nullptr : g.nodeById(to));
    QVERIFY(!r.ok);
    QCOMPARE(r.message, message);
    QCOMPARE(g.connections.size(), 2);
    QVERIFY(!g.topologyDirty);
    QCOMPARE(g.notifications, before);
}

void TestGraph::connectSucceedsAndNotifies()
{
    CountingGraph g;
    for (const char *id : {"a", "b", "c", "d"})
        g.addNode(node(id));
    QVERIFY(g.connect(g.nodeById("a"), g.nodeById("b")).ok);
    QVERIFY(g.connect(g.nodeById("b"), g.nodeById("c")).ok);
    g.topologyDirty = false;
    // a -> c runs alongside a -> b -> c without closing a cycle, so it is accepted.
    const ConnectResult r = g.connect(g.nodeById("a"), g.nodeById("c"));
    QVERIFY(r.ok);
    QVERIFY(r.message.isEmpty());
    QVERIFY(g.topologyDirty);
    // A longer loop through a side branch is still found: c -> d, then d -> a closes a -> b -> c -> d -> a.
    QVERIFY(g.connect(g.nodeById("c"), g.nodeById("d")).ok);
    QCOMPARE(g.connect(g.nodeById("d"), g.nodeById("a")).message,
             QStringLiteral("Connecting these nodes would form an invalid loop"));
    // The refused d -> a appended nothing: the last connection is still c -> d.
    QCOMPARE(g.connections.last()->from, g.nodeById("c"));
    QCOMPARE(g.connections.last()->to, g.nodeById("d"));
}

void TestGraph::removeNodeNotifiesPerConnection()
{
    CountingGraph g;
    for (const char *id : {"hub", "x", "y", "z"})
        g.addNode(node(id));
    auto hub = g.nodeById("hub");
    QVERIFY(g.connect(hub, g.nodeById("x")).ok);
    QVERIFY(g.connect(g.nodeById("y"), hub).ok);
    QVERIFY(g.connect(hub, g.nodeById("z")).ok);
    // Refused: with hub -> x and y -> hub present, x -> y would close x -> y -> hub -> x.
    QVERIFY(g.connect(g.nodeById("x"), g.nodeById("y")).ok == false); // x -> y -> hub -> x
    QVERIFY(g.connect(g.nodeById("z"), g.nodeById("x")).ok);
    const int before = g.notifications;
    g.removeNode(hub);
    // hub held three connections (hub -> x, y -> hub, hub -> z); removing it gives one
    // notification per connection plus one for the node, and only z -> x remains.
    QCOMPARE(g.notifications - before, 4);
    QCOMPARE(g.connections.size(), 1);
    QCOMPARE(g.nodes.size(), 3);

    const int again = g.notifications;
    // Neither a connection that was never added nor a node already removed triggers a
    // notification.
    g.removeConnection(std::make_shared<Connection<GraphNode>>(g.nodeById("x"), g.nodeById("y")));
    g.removeNode(hub); // no longer in the graph
    QCOMPARE(g.notifications, again);
}

void TestGraph::lookups()
{
    Graph<GraphNode> g;
    g.addNode(node("a"));
    QVERIFY(!g.nodeById(QStringLiteral("missing")));
    QCOMPARE(g.nodeById(QStringLiteral("a"))->name, QStringLiteral("a"));
}

void TestGraph::setterHooks()
{
    struct Hooked : GraphNode {
        Hooked() : GraphNode(QStringLiteral("n"), QStringLiteral("n")) {}
        void nameChanged() override { ++calls; }
        void posChanged() override { ++calls; }
        void muteChanged() override { ++calls; }
        void soloChanged() override { ++calls; }
        int calls = 0;
    } n;
    // Each setter first gets the value the node already has, so no hook may fire; the changed
    // values that follow fire all four hooks once each.
    n.setName(QStringLiteral("n"));
    n.setPos(QPointF(0, 0));
    n.setMute(false);
    n.setSolo(false);
    QCOMPARE(n.calls, 0);
    n.setName(QStringLiteral("m"));
    n.setPos(QPointF(1, 2));
    n.setMute(true);
    n.setSolo(true);
    QCOMPARE(n.calls, 4);
    QCOMPARE(n.pos, QPointF(1, 2));
}

VANTOR_TEST_GUILESS_MAIN(TestGraph)
#include "tst_graph.moc"
