/*
 * Compares CircularMembrane's step against PlainHead, a slow reference that takes the membrane's
 * ring layout and current state. PlainHead finds every neighbour with modulo arithmetic and
 * applies the limits in a second pass. The main test strikes the head and steps both for 20000
 * samples, with a second strike at sample 7000 where the reference is rebuilt from the membrane.
 * Output and every cell must agree within 1e-12. Further tests displace one cell at the end of a
 * ring to check the ring wraparound, and check that largestDisplacement looks at both now and prev
 * and returns 0 after clear.
 */
#include "common/TestMain.h"
#include "tracker/engine/dsp/CircularMembrane.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// The head stepped cell by cell the direct way: every neighbour found with modulo arithmetic
// and summed as (neighbour - u) terms, the limits applied in a second pass. The membrane's
// contiguous tables must give the same motion.
struct PlainHead {
    // One interior cell: left and right are its same-ring neighbours with wraparound, links and
    // weights its radial neighbours, angular the 1/r² factor on the ring terms.
    struct Cell {
        int left, right;
        std::vector<int> links;
        std::vector<double> weights;
        double angular;
    };

    explicit PlainHead(const CircularMembrane &m)
        : rings(m.rings), start(m.ringStart), cells(m.ringCells), now(m.now), prev(m.prev),
          next(m.now.size(), 0.0)
    {
        const double twoPi = 2.0 * std::numbers::pi;
        auto nearest = [](double t) { return int(t + 0.5); };
        // For cells of rings 1 to rings − 2, the cell nearest by angle on the ring inside and
        // outside; every other cell keeps −1.
        std::vector<int> innerOf(now.size(), -1), outerOf(now.size(), -1);
        for (int r = 1; r <= rings - 2; ++r)
            for (int j = 0; j < cells[r]; ++j) {
                const double theta = twoPi * j / cells[r];
                // Ring 1 always points inward to cell 0, the centre; the modulo folds a rounding
                // up to the ring's cell count back to its first cell, e.g. cell 11 of 12 against a
                // 6-cell ring gives nearest(5.5) = 6, so 0.
                innerOf[start[r] + j] =
                    r == 1 ? 0 : start[r - 1] + nearest(theta * cells[r - 1] / twoPi) % cells[r - 1];
                // With 12 cells on ring r and 18 outside, cell 5 gives nearest(5·18/12 = 7.5) = 8.
                outerOf[start[r] + j] = start[r + 1] + nearest(theta * cells[r + 1] / twoPi) % cells[r + 1];
            }
        // The centre names every cell of ring 1, which spans start[1] up to start[2].
        auto names = [&](int from, int to) {
            if (from == 0)
                return to >= start[1] && to < start[2];
            return innerOf[from] == to || outerOf[from] == to;
        };
        // Cells are pushed in index order from start[1], which tick relies on when it walks
        // interior with a running index.
        for (int r = 1; r <= rings - 2; ++r)
            for (int j = 0; j < cells[r]; ++j) {
                const int i = start[r] + j;
                // Both neighbours stay on ring r: cell 0's left is the ring's last cell, and the
                // last cell's right is cell 0.
                Cell c{start[r] + (j + cells[r] - 1) % cells[r], start[r] + (j + 1) % cells[r], {}, {},
                       1.0 / (double(r) * r)};
                for (int other = r - 1; other <= r + 1; other += 2)
                    for (int k = 0; k < cells[other] && c.links.size() < 4; ++k) {
                        const int o = start[other] + k;
                        const bool mine = names(i, o);
                        // Rim cells have no innerOf entry, so for the outermost ring only this
                        // cell's own choice counts.
                        const bool theirs = other == rings - 1 ? mine : names(o, i);
                        if (mine || theirs) {
                            c.links.push_back(o);
                            // A link both cells name gets full weight; one named from one side
                            // only gets half.
                            c.weights.push_back(mine && theirs ? 1.0 : 0.5);
                        }
                    }
                interior.push_back(c);
            }
    }

    double coefficient(double u, double wc, double nonlinear) const
    {
        // The coefficient grows with displacement and is capped at 0.45: nonlinear 8, u 0.1, wc
        // 0.3 give (8·0.01 + 1)·0.3 = 0.324.
        return nonlinear > 0.0 ? std::min(0.45, (nonlinear * u * u + 1.0) * wc) : wc;
    }

    double tick(double wc, double damping, double nonlinear, int pickup)
    {
        // The centre's Laplacian is the mean of ring 1 minus the centre itself.
        double mean = 0.0;
        for (int i = start[1]; i < start[1] + cells[1]; ++i)
            mean += now[i];
        mean /= cells[1];
        next[0] = (2.0 * now[0] - prev[0] + coefficient(now[0], wc, nonlinear) * (mean - now[0])) * damping;
        int i = start[1];
        for (const Cell &c : interior) {
            const double u = now[i];
            double lap = (now[c.left] + now[c.right] - 2.0 * u) * c.angular;
            for (size_t k = 0; k < c.links.size(); ++k)
                lap += c.weights[k] * (now[c.links[k]] - u);
            next[i] = (2.0 * u - prev[i] + coefficient(u, wc, nonlinear) * lap) * damping;
            ++i;
        }
        const int rim = start[rings - 1];
        std::fill(next.begin() + rim, next.end(), 0.0);
        for (int k = 0; k < rim; ++k)
            next[k] = next[k] > 2.0 ? 2.0 : next[k] < -2.0 ? -2.0 : next[k] == next[k] ? next[k] : 0.0;
        // Rotates the buffers: prev takes the old now, now the new step, and next the old prev, to
        // be overwritten on the following call.
        std::swap(prev, now);
        std::swap(now, next);
        return now[pickup];
    }

    int rings;
    std::vector<int32_t> start, cells;
    std::vector<double> now, prev, next;
    std::vector<Cell> interior;
};

double largestDifference(const std::vector<double> &a, const std::vector<double> &b)
{
    double largest = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::fabs(a[i] - b[i]));
    return largest;
}

} // namespace

class TestMembrane : public QObject {
    Q_OBJECT
private slots:
    void matchesDirectStep_data();
    void matchesDirectStep();
    void wrapCellsUseTheirOwnRing();
    void largestDisplacementSeesBothSteps();
};

void TestMembrane::matchesDirectStep_data()
{
    QTest::addColumn<int>("rings");
    QTest::addColumn<double>("tension");
    QTest::addColumn<double>("damping");
    QTest::addColumn<double>("nonlinear");
    QTest::addColumn<double>("velocity");
    QTest::addColumn<double>("position");
    QTest::addColumn<bool>("limited");

    QTest::newRow("construction values") << 12 << 0.8 << 0.9994 << 8.0 << 0.5 << 0.3 << false;
    QTest::newRow("hard hit bends the pitch") << 12 << 0.8 << 0.9999 << 16.0 << 1.0 << 0.1 << false;
    QTest::newRow("linear head") << 12 << 1.8 << 0.99 << 0.0 << 0.7 << 0.6 << false;
    QTest::newRow("struck at the rim") << 12 << 0.2 << 0.95 << 4.0 << 0.9 << 1.0 << false;
    QTest::newRow("small head") << 3 << 0.8 << 0.9994 << 8.0 << 1.0 << 0.0 << false;
    QTest::newRow("large head") << 24 << 0.8 << 0.9994 << 8.0 << 1.0 << 0.5 << false;
    // A head driven into its limits: every strike adds to the motion.
    QTest::newRow("limits") << 12 << 1.8 << 0.9999 << 0.0 << 200.0 << 0.4 << true;
}

void TestMembrane::matchesDirectStep()
{
    QFETCH(int, rings);
    QFETCH(double, tension);
    QFETCH(double, damping);
    QFETCH(double, nonlinear);
    QFETCH(double, velocity);
    QFETCH(double, position);
    QFETCH(bool, limited);

    CircularMembrane membrane(44100.0, rings, tension, damping, nonlinear, 0.3);
    membrane.strike(velocity, position);
    PlainHead plain(membrane);
    const int pickup = membrane.cellIndex(membrane.pickupRing, membrane.pickupCell);
    double largestOutput = 0.0;
    double largestState = 0.0;
    double reached = 0.0;
    for (int n = 0; n < 20000; ++n) {
        if (n == 7000) { // a second strike into the ringing head
            membrane.strike(velocity * 0.5, 1.0 - position);
            // Rebuilt from the membrane, so the reference continues from the same state with the
            // new strike in it.
            plain = PlainHead(membrane);
        }
        const double a = membrane.tick();
        // The membrane's own waveCoefficient is passed, so only the stepping is compared, not how
        // the coefficient follows from tension.
        const double b = plain.tick(membrane.waveCoefficient, damping, nonlinear, pickup);
        largestOutput = std::max(largestOutput, std::fabs(a - b));
        largestState = std::max(largestState, largestDifference(membrane.now, plain.now));
        for (double v : plain.now)
            reached = std::max(reached, std::fabs(v));
    }
    QVERIFY(reached > 1e-3); // the head moved
    // Exactly 2.0 can only come from the clamp, so this holds just when the row expects the limits
    // to be reached.
    QCOMPARE(reached == 2.0, limited);
    QVERIFY2(largestOutput <= 1e-12, qPrintable(QString::number(largestOutput)));
    QVERIFY2(largestState <= 1e-12, qPrintable(QString::number(largestState)));
}

void TestMembrane::wrapCellsUseTheirOwnRing()
{
    // One displaced cell at the end of ring 3: after one step its ring neighbours move, among
    // them the first cell of the same ring, and the first cell of ring 4 only through a radial
    // link, never as a same-ring neighbour.
    CircularMembrane membrane(44100.0, 12, 0.8, 1.0, 0.0, 0.45);
    const int last = membrane.cellIndex(3, membrane.ringCells[3] - 1);
    membrane.now[last] = 0.01;
    membrane.prev[last] = 0.01;
    PlainHead plain(membrane);
    membrane.tick();
    plain.tick(membrane.waveCoefficient, 1.0, 0.0, 0);
    // Cell 0 of ring 3 only moves if the last cell's right neighbour wraps to it.
    QVERIFY(membrane.now[membrane.cellIndex(3, 0)] != 0.0);
    QVERIFY(largestDifference(membrane.now, plain.now) <= 1e-15);
}

void TestMembrane::largestDisplacementSeesBothSteps()
{
    CircularMembrane membrane;
    QCOMPARE(membrane.largestDisplacement(), 0.0);
    // A negative value in prev counts by its magnitude.
    membrane.prev[membrane.cellIndex(4, 2)] = -3e-3;
    QCOMPARE(membrane.largestDisplacement(), 3e-3);
    membrane.now[membrane.cellIndex(10, 59)] = 5e-3;
    QCOMPARE(membrane.largestDisplacement(), 5e-3);
    membrane.clear();
    QCOMPARE(membrane.largestDisplacement(), 0.0);
}

VANTOR_TEST_GUILESS_MAIN(TestMembrane)
#include "tst_membrane.moc"
