// Cables of the node graph editor: the rebuild from the song graph, the relaxation that bows
// neighbouring cables apart, and the path the painter strokes.
#include "NodeViewTestSupport.h"
#include "common/TestMain.h"
#include "tracker/editors/Cable.h"
#include "tracker/editors/CablePoint.h"
#include "tracker/editors/CableSet.h"
#include "tracker/editors/NodeView.h"
#include "tracker/engine/song/Connection.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Song.h"

#include <QRandomGenerator>
#include <QtTest>
#include <cmath>
#include <limits>

using namespace nodeviewtest;

namespace {

// Each fixture owns its song and view; the view is bound to the song before any node is added, so
// tests see updateCables work on a graph that grows after setSong.
struct GraphFixture {
    std::shared_ptr<Song> song = emptySong();
    NodeView view;

    GraphFixture() { view.setSong(song); }
    NodePtr node(QPointF pos)
    {
        auto n = std::make_shared<kelt::Node>(song, "Amp", "Amp", pos);
        song->graph()->addNode(n);
        return n;
    }
    // Two fresh nodes per call give each connection endpoints of its own, so no two cables share a
    // node.
    std::shared_ptr<Connection> connect(QPointF from, QPointF to)
    {
        auto a = node(from);
        auto b = node(to);
        song->graph()->connect(a, b);
        // The new connection is taken as the graph's last, relying on connect appending it.
        return song->graph()->connections.last();
    }
};

// Copies the positions out so a cable can be compared with its state before a relaxation moved it.
QList<QPointF> positions(const Cable &cable)
{
    QList<QPointF> list;
    for (const auto &p : cable.points)
        list << p->position;
    return list;
}

// Lays segments + 1 points evenly from one end to the other; the weight (1 - cos 2πt) / 2 is 0 at
// both ends and 1 in the middle. With 5 segments, t = 0.2 gives 0.3455 and t = 0.4 gives 0.9045,
// the values in rebuild_data.
std::shared_ptr<Cable> straightCable(QPointF from, QPointF to, int segments)
{
    auto cable = std::make_shared<Cable>();
    for (int i = 0; i <= segments; ++i) {
        const double t = double(i) / segments;
        auto p = std::make_shared<CablePoint>();
        p->position = from * (1 - t) + to * t;
        p->weight = 1.0 - (std::cos(2.0 * M_PI * t) + 1.0) / 2.0;
        cable->points << p;
    }
    return cable;
}

// Every pair of points of different cables, the way the relaxation is defined.
void relaxByPairs(QList<std::shared_ptr<Cable>> &cables, double k)
{
    // Forces are zeroed at the start of each of the 20 passes, so a pass moves points only by what
    // the current positions give.
    for (int pass = 0; pass < 20; ++pass) {
        for (auto &c : cables)
            for (auto &p : c->points)
                p->force = QPointF();
        for (int i = 0; i < cables.size(); ++i)
            for (int j = i + 1; j < cables.size(); ++j)
                for (auto &p : cables[i]->points)
                    for (auto &q : cables[j]->points) {
                        const QPointF d = p->position - q->position;
                        if (std::isnan(d.x()) || std::isnan(d.y()))
                            continue;
                        const double len = std::hypot(d.x(), d.y());
                        // Pairs closer than 0.01 or farther than 200 exert nothing.
                        if (len < 0.01 || len > 200.0)
                            continue;
                        // Dividing d by len squared leaves a push of k * 20 / len along d: with k
                        // 0.25 and points 100 apart it is 0.05. p is pushed away from q and q the
                        // opposite way.
                        const QPointF f = d / (len * len) * k * 20.0;
                        p->force += f;
                        q->force -= f;
                    }
        for (auto &c : cables)
            for (auto &p : c->points)
                p->position += p->force * std::max(p->weight, 0.0);
    }
}

} // namespace

class TestCables : public QObject {
    Q_OBJECT
private slots:
    void rebuild_data();
    void rebuild();
    void degenerateConnectionDoesNotStopTheRest();
    void parallelCablesBowApart();
    void relaxSkipsNearFarAndNaN();
    void relaxMatchesEveryPair_data();
    void relaxMatchesEveryPair();
    void pathRunsThroughThePoints();
    void cableDoesNotKeepItsConnection();
};

void TestCables::rebuild_data()
{
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QList<double>>("weights");
    // The rows pin the point count against length: 100 gives 6 points, 39 and 10 give only the two
    // ends, 40 gives a middle point of weight 1.
    QTest::newRow("100 apart") << QPointF(0, 0) << QPointF(100, 0)
                               << QList<double>{0, 0.3455, 0.9045, 0.9045, 0.3455, 0};
    // From (10, 20) to (70, 100) is also 100 long, so it gets the same weights as the horizontal
    // row.
    QTest::newRow("diagonal 100") << QPointF(10, 20) << QPointF(70, 100)
                                  << QList<double>{0, 0.3455, 0.9045, 0.9045, 0.3455, 0};
    QTest::newRow("10 apart") << QPointF(0, 0) << QPointF(10, 0) << QList<double>{0, 0};
    QTest::newRow("39 apart") << QPointF(0, 0) << QPointF(0, 39) << QList<double>{0, 0};
    QTest::newRow("40 apart") << QPointF(0, 0) << QPointF(0, 40) << QList<double>{0, 1, 0};
}

void TestCables::rebuild()
{
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(QList<double>, weights);
    GraphFixture f;
    const auto connection = f.connect(from, to);
    // A new connection starts stale, and the rebuild below must clear that.
    QVERIFY(connection->cableStale);
    f.view.updateCables();
    QCOMPARE(f.view.cables->graph, f.song->graph());
    QCOMPARE(f.view.cables->cables.size(), 1);
    const auto cable = f.view.cables->cables.first();
    QCOMPARE(connection->cable, cable);
    QCOMPARE(cable->connection.lock(), connection);
    QVERIFY(!connection->cableStale);
    QCOMPARE(cable->points.size(), weights.size());
    const int n = int(weights.size()) - 1;
    for (int i = 0; i <= n; ++i) {
        const auto &p = cable->points.at(i);
        // The table's weights are rounded to four decimals, hence the 5e-5 tolerance.
        QVERIFY2(std::abs(p->weight - weights.at(i)) < 5e-5, qPrintable(QString::number(p->weight)));
        // Alone in the graph the cable stays on the straight line.
        const QPointF expected = from + (to - from) * (double(i) / n);
        QVERIFY(std::abs(p->position.x() - expected.x()) < 1e-9);
        QVERIFY(std::abs(p->position.y() - expected.y()) < 1e-9);
    }

    // Coincident nodes keep the cable they had.
    connection->to->pos = connection->from->pos;
    // Nodes on top of each other drop the cable from the set, yet the connection keeps the cable
    // it had.
    f.view.updateCables();
    QCOMPARE(connection->cable, cable);
    QVERIFY(f.view.cables->cables.isEmpty());
    // Ends 0.005 apart are still under 0.01 and behave the same way.
    connection->to->pos = connection->from->pos + QPointF(0.005, 0);
    f.view.updateCables();
    QCOMPARE(connection->cable, cable);
}

void TestCables::degenerateConnectionDoesNotStopTheRest()
{
    GraphFixture f;
    // Ends 0.004 apart are too close for a cable, the next connection has a NaN end, and the last
    // one is ordinary; only the last may get a cable, and it must not be skipped because the first
    // two failed.
    const auto degenerate = f.connect(QPointF(50, 50), QPointF(50.004, 50));
    const auto nan = f.connect(QPointF(0, 0), QPointF(std::numeric_limits<double>::quiet_NaN(), 0));
    const auto later = f.connect(QPointF(0, 300), QPointF(100, 300));
    f.view.updateCables();
    QVERIFY(!degenerate->cable);
    QVERIFY(!nan->cable);
    QVERIFY(later->cable);
    // A 100 long connection gives 6 points, as in rebuild_data.
    QCOMPARE(later->cable->points.size(), 6);
    QVERIFY(!later->cableStale);
    QCOMPARE(f.view.cables->cables, QList<std::shared_ptr<Cable>>{later->cable});
}

void TestCables::parallelCablesBowApart()
{
    GraphFixture f;
    const auto upper = f.connect(QPointF(0, 0), QPointF(200, 0));
    const auto lower = f.connect(QPointF(0, 10), QPointF(200, 10));
    f.view.updateCables();
    const auto &a = upper->cable->points;
    const auto &b = lower->cable->points;
    // 200 long gives 11 points, so index 5 is the middle.
    QCOMPARE(a.size(), 11);
    QCOMPARE(a.first()->position, QPointF(0, 0));
    QCOMPARE(a.last()->position, QPointF(200, 0));
    QCOMPARE(b.first()->position, QPointF(0, 10));
    QCOMPARE(b.last()->position, QPointF(200, 10));
    for (const auto &p : a + b) {
        QVERIFY(std::isfinite(p->position.x()));
        QVERIFY(std::isfinite(p->position.y()));
    }
    // The middles move apart, symmetrically, and more than the points near the ends.
    const double upperMiddle = a.at(5)->position.y();
    const double lowerMiddle = b.at(5)->position.y();
    QVERIFY2(upperMiddle < -1.0, qPrintable(QString::number(upperMiddle)));
    QVERIFY2(lowerMiddle > 11.0, qPrintable(QString::number(lowerMiddle)));
    // The sum is near 0 only when the upper middle rises exactly as far as the lower middle sinks.
    QVERIFY(std::abs(upperMiddle + (lowerMiddle - 10.0)) < 1e-9);
    // Upward is negative y, so a larger y at index 1 means the point near the end moved less.
    QVERIFY(a.at(1)->position.y() > upperMiddle);
}

void TestCables::relaxSkipsNearFarAndNaN()
{
    CableSet set;
    // A single point of weight 1 forms its own cable, free to move under any force.
    auto movable = [](QPointF at) {
        auto cable = std::make_shared<Cable>();
        auto p = std::make_shared<CablePoint>();
        p->position = at;
        p->weight = 1.0;
        cable->points << p;
        return cable;
    };
    // Closer than 0.01, farther than 200, and a NaN coordinate: no force.
    set.cables = {movable(QPointF(0, 0)), movable(QPointF(0.005, 0)), movable(QPointF(300, 0)),
                  movable(QPointF(std::numeric_limits<double>::quiet_NaN(), 0))};
    // (0, 0) and (0.005, 0) are within 0.01, (300, 0) is over 200 from both, and the NaN point is
    // skipped, so no point moves.
    set.relax(1.0);
    QCOMPARE(set.cables.at(0)->points.first()->position, QPointF(0, 0));
    QCOMPARE(set.cables.at(1)->points.first()->position, QPointF(0.005, 0));
    QCOMPARE(set.cables.at(2)->points.first()->position, QPointF(300, 0));
    QVERIFY(std::isnan(set.cables.at(3)->points.first()->position.x()));

    // Two free points 100 apart: each pass pushes by 0.25 * 20 / d.
    CableSet pair;
    pair.cables = {movable(QPointF(0, 0)), movable(QPointF(100, 0))};
    pair.relax(1.0);
    // relax(1.0) matches k 0.25 in relaxByPairs, so each point moves 5 / d per pass with d = 100 +
    // 2|x|; the first pass gives x = -0.05, the next d is 100.1.
    double x = 0.0;
    for (int i = 0; i < 20; ++i)
        x -= 5.0 / (100.0 + 2.0 * -x);
    QVERIFY(std::abs(pair.cables.at(0)->points.first()->position.x() - x) < 1e-12);
    QVERIFY(std::abs(pair.cables.at(1)->points.first()->position.x() - (100.0 - x)) < 1e-12);
}

void TestCables::relaxMatchesEveryPair_data()
{
    // heldEvery 3 holds the cables whose index is not a multiple of 3; 2 holds the odd ones; 0
    // holds none.
    QTest::addColumn<int>("heldEvery");
    QTest::newRow("every cable moves") << 0;
    QTest::newRow("two of three held") << 3;
    QTest::newRow("one of two held") << 2;
}

// The relaxation visits only pairs within reach; it must give what every pair gives. Relaxing
// only some cables is every pair with the others held in place: they push, but never move.
void TestCables::relaxMatchesEveryPair()
{
    QFETCH(int, heldEvery);
    // The fixed seed makes the 40 random cables the same on every run.
    QRandomGenerator random(20);
    QList<std::shared_ptr<Cable>> grid, reference, moving;
    QList<bool> held;
    for (int i = 0; i < 40; ++i) {
        // Ends fall in -200..1000 by -100..800, wide enough that many pairs are over 200 apart.
        const QPointF from(random.bounded(1200.0) - 200.0, random.bounded(900.0) - 100.0);
        const QPointF to(random.bounded(1200.0) - 200.0, random.bounded(900.0) - 100.0);
        // About one segment per 20 of length, at least one.
        const int segments = std::max(1, int(std::hypot(to.x() - from.x(), to.y() - from.y()) / 20.0));
        grid << straightCable(from, to, segments);
        reference << straightCable(from, to, segments);
        // A held cable gets weight 0 in the reference so it pushes without moving, and is kept out
        // of the list handed to relax.
        held << (heldEvery > 0 && i % heldEvery != 0);
        if (held.last())
            for (auto &p : reference.last()->points)
                p->weight = 0.0;
        else
            moving << grid.last();
    }
    // The straight positions are kept to check held cables exactly and to measure how far the rest
    // moved.
    QList<QList<QPointF>> straight;
    for (const auto &cable : grid)
        straight << positions(*cable);
    CableSet set;
    set.cables = grid;
    if (heldEvery > 0)
        set.relax(1.0, moving);
    else
        set.relax(1.0);
    relaxByPairs(reference, 0.25);
    double moved = 0.0;
    for (int c = 0; c < grid.size(); ++c) {
        const QList<QPointF> a = positions(*grid.at(c));
        const QList<QPointF> b = positions(*reference.at(c));
        for (int i = 0; i < a.size(); ++i) {
            QVERIFY2(std::abs(a.at(i).x() - b.at(i).x()) < 1e-9 && std::abs(a.at(i).y() - b.at(i).y()) < 1e-9,
                     qPrintable(QString("cable %1 point %2").arg(c).arg(i)));
            // Held cables must come back bit for bit unchanged.
            if (held.at(c))
                QCOMPARE(a.at(i), straight.at(c).at(i));
            const QPointF shift = a.at(i) - straight.at(c).at(i);
            moved = std::max(moved, std::hypot(shift.x(), shift.y()));
        }
    }
    // The case is one where cables do bend.
    QVERIFY2(moved > 0.5, qPrintable(QString::number(moved)));
}

void TestCables::pathRunsThroughThePoints()
{
    const auto cable = straightCable(QPointF(0, 0), QPointF(60, 0), 3);
    cable->points.at(1)->position = QPointF(20, 15);
    const QPainterPath path = cable->path();
    // Three segments give four elements: a move to the first point and a line to each of the
    // others.
    QCOMPARE(path.elementCount(), 4);
    QVERIFY(path.elementAt(0).isMoveTo());
    for (int i = 0; i < 4; ++i) {
        // The moved point (20, 15) appears exactly, so the path draws straight lines through the
        // points without smoothing.
        QCOMPARE(QPointF(path.elementAt(i)), cable->points.at(i)->position);
        if (i > 0)
            QVERIFY(path.elementAt(i).isLineTo());
    }
}

void TestCables::cableDoesNotKeepItsConnection()
{
    GraphFixture f;
    // Only a weak reference is held, so nothing in the test keeps the connection alive.
    std::weak_ptr<Connection> weak = f.connect(QPointF(0, 0), QPointF(100, 0));
    f.view.updateCables();
    const std::shared_ptr<Cable> cable = weak.lock()->cable;
    f.song->graph()->removeConnection(weak.lock());
    f.view.updateCables();
    // Once removed and rebuilt, the connection is destroyed even though its cable lives on, and
    // the cable's link to it has expired.
    QVERIFY(weak.expired());
    QVERIFY(cable->connection.expired());
}

VANTOR_TEST_MAIN(TestCables)
#include "tst_cables.moc"
