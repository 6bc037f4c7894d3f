#include "common/TestMain.h"
#include "ProcessorHarness.h"

#include "tracker/engine/processors/TaikoProcessor.h"

#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace harness;

namespace {

// The drum stepped through its own units on every sample, never resting: what the resting
// drum must sound like.
struct AwakeDrum {
    double step()
    {
        TaikoProcessor &d = units;
        double s = d.membrane.tick();
        if (!std::isfinite(s))
            s = 0.0;
        s = std::clamp(s, -2.0, 2.0);
        double f = d.bodyFilter.process(d.body.process(s));
        if (!std::isfinite(f))
            f = 0.0;
        d.rngState ^= d.rngState << 13;
        d.rngState ^= d.rngState >> 17;
        d.rngState ^= d.rngState << 5;
        const double u = d.rngState / 4294967295.0;
        const double level = d.strikeLevel;
        d.strikeLevel *= d.strikeDecay;
        const double x =
            (f * d.bodyMix + d.membraneMix * s + (2.0 * u - 1.0) * level * d.noiseMix) * d.gain;
        const double y = d.dcBlocker.process(x);
        return std::isfinite(y) ? std::clamp(y, -1.0, 1.0) : 0.0;
    }
    std::vector<double> run(size_t frames)
    {
        std::vector<double> out(frames);
        for (double &v : out)
            v = step();
        return out;
    }

    TaikoProcessor units;
};

// Tension, Size, Damping, Gain, BodyDecay, Nonlinear, then Note, Velocity, Position.
QList<quint32> strikeRow(QList<quint32> node, quint32 velocity = 200, quint32 position = 64)
{
    return node << 45 << velocity << position;
}

} // namespace

class TestTaikoRest : public QObject {
    Q_OBJECT
private slots:
    void restingSoundsLikeAwake_data();
    void restingSoundsLikeAwake();
    void headRestsWhileBodyRings();
    void silentUntilStruckAndAfterReset();
};

void TestTaikoRest::restingSoundsLikeAwake_data()
{
    QTest::addColumn<QList<quint32>>("node");
    QTest::newRow("node defaults") << QList<quint32>{128, 160, 96, 64, 88, 128};
    QTest::newRow("construction values") << QList<quint32>{128, 128, 128, 128, 128, 128};
    // The longest ringing: least damping, longest body, loudest output, strongest bending.
    QTest::newRow("longest and loudest") << QList<quint32>{0, 254, 254, 254, 254, 254};
    QTest::newRow("tight and high") << QList<quint32>{254, 0, 0, 254, 0, 0};
}

void TestTaikoRest::restingSoundsLikeAwake()
{
    QFETCH(QList<quint32>, node);

    TaikoProcessor drum;
    AwakeDrum awake;
    std::vector<double> out, expected;
    // Strike, ring out to rest, strike again (a choke in between on the second round).
    for (int round = 0; round < 2; ++round) {
        const QList<quint32> row = strikeRow(node, round == 0 ? 254 : 90, round == 0 ? 64 : 200);
        applyRow(drum, row, 10 * round + 1);
        applyRow(awake.units, row, 10 * round + 1);
        QVERIFY(!drum.atRest());
        int blocks = 0;
        // Generous: the longest setting rests after about ten seconds.
        while (!drum.atRest() && blocks < 2000) {
            const auto part = run(drum, silence(1000)); // not a multiple of the rest check
            out.insert(out.end(), part.begin(), part.end());
            const auto want = awake.run(1000);
            expected.insert(expected.end(), want.begin(), want.end());
            ++blocks;
        }
        QVERIFY2(drum.atRest(), "the drum never came to rest");
        // At rest the output is silence, and the awake drum is all but silent too.
        const auto quiet = run(drum, silence(4096));
        QCOMPARE(quiet, silence(4096));
        const auto want = awake.run(4096);
        out.insert(out.end(), quiet.begin(), quiet.end());
        expected.insert(expected.end(), want.begin(), want.end());
        if (round == 0) {
            applyRow(drum, {128, 128, 128, 128, 128, 128, 254, 255, 128}, 5);
            applyRow(awake.units, {128, 128, 128, 128, 128, 128, 254, 255, 128}, 5);
        }
    }
    double largest = 0.0, loudest = 0.0;
    size_t firstHeard = out.size();
    for (size_t i = 0; i < out.size(); ++i) {
        largest = std::max(largest, std::fabs(out[i] - expected[i]));
        loudest = std::max(loudest, std::fabs(expected[i]));
        if (firstHeard == out.size() && out[i] != 0.0)
            firstHeard = i;
    }
    QVERIFY(loudest > 1e-4); // the drum was heard
    QCOMPARE(firstHeard, size_t(0)); // the strike sounds on its first sample
    QVERIFY2(largest <= 1e-9, qPrintable(QString::number(largest)));
}

void TestTaikoRest::headRestsWhileBodyRings()
{
    // With the node defaults the head dies within a few hundred milliseconds while the body
    // still rings; the body's tail goes on sounding.
    TaikoProcessor drum;
    applyRow(drum, strikeRow({128, 160, 96, 64, 88, 128}), 1);
    int blocks = 0;
    while (!drum.headAtRest() && blocks < 400) {
        run(drum, silence(512));
        ++blocks;
    }
    QVERIFY(drum.headAtRest());
    QVERIFY(!drum.atRest());
    QCOMPARE(drum.membrane.largestDisplacement(), 0.0);
    const auto tail = run(drum, silence(512));
    QVERIFY(rms(tail, 0, tail.size()) > 0.0);

    // A strike wakes the head.
    applyRow(drum, strikeRow({128, 128, 128, 128, 128, 128}), 2);
    QVERIFY(!drum.headAtRest());
    run(drum, silence(64));
    QVERIFY(drum.membrane.largestDisplacement() > 0.0);
}

void TestTaikoRest::silentUntilStruckAndAfterReset()
{
    TaikoProcessor drum;
    QVERIFY(drum.atRest());
    QCOMPARE(runBlocks(drum, silence(8192), 1024), silence(8192));
    // Parameters alone do not wake it.
    applyRow(drum, {200, 200, 200, 200, 200, 200, 255, 255, 128}, 1);
    QVERIFY(drum.atRest());
    applyRow(drum, strikeRow({128, 128, 128, 128, 128, 128}), 2);
    QVERIFY(rms(run(drum, silence(2048)), 0, 2048) > 0.0);
    drum.reset();
    QVERIFY(drum.atRest());
    QCOMPARE(run(drum, silence(1024)), silence(1024));
}

VANTOR_TEST_GUILESS_MAIN(TestTaikoRest)
#include "tst_taiko_rest.moc"
