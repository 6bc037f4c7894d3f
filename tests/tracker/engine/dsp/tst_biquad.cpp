/*
 * Checks Biquad magnitude responses for types 0 to 6 in two ways. First it runs a sine through a
 * copy of each filter and correlates the settled output. Then it evaluates the transfer function
 * from the coefficients and compares the two. Further tests cover how frequency and q are clamped
 * (NaN included) and that every type stays stable at those limits. Others check that an unknown
 * type leaves the coefficients as they are and that a default filter passes input through. The
 * last ones check the state: reset on non-finite input, decay to exact zeros, kept through setup,
 * and first impulse samples that follow from the coefficients.
 */
#include "common/TestMain.h"
#include "tracker/engine/dsp/Biquad.h"

#include <QtTest>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace {

// Sample rate for every filter here; corners are passed to Biquad as a fraction of it, e.g. 1000
// Hz becomes 1000 / 44100 ≈ 0.0227.
constexpr double kRate = 44100.0;

// Gain in dB of the filter for a steady sine of the given frequency, measured by running the
// filter and correlating its settled output with a sine and a cosine.
double measuredGainDb(Biquad filter, double hz)
{
    // Radians per sample; 1000 Hz gives 2π·1000 / 44100 ≈ 0.142.
    const double w = 2.0 * std::numbers::pi * hz / kRate;
    // 0.2 s of output is run but ignored, so the start-up transient has died before the
    // correlation begins.
    const int settle = 8820;
    const int measure = 44100;
    double re = 0.0, im = 0.0;
    // The filter came in by value, so this advances a copy and the caller's filter keeps its
    // state.
    for (int n = 0; n < settle + measure; ++n) {
        const double y = filter.process(std::sin(w * n));
        if (n >= settle) {
            re += y * std::sin(w * n);
            im += y * std::cos(w * n);
        }
    }
    // Over whole cycles a sine of amplitude A correlates to about A·N/2, split between re and im,
    // so twice the magnitude over N gives A; a unit-gain pass gives re ≈ 22050, im ≈ 0, amplitude
    // 1, 0 dB.
    const double amplitude = 2.0 * std::hypot(re, im) / measure;
    // The floor turns a silent output into -240 dB instead of minus infinity.
    return 20.0 * std::log10(std::max(amplitude, 1e-12));
}

// Gain in dB from the coefficients.
double analyticGainDb(const Biquad &f, double hz)
{
    const double w = 2.0 * std::numbers::pi * hz / kRate;
    // z1 is z⁻¹ on the unit circle and z2 is z⁻²; the leading 1 in the denominator means the
    // coefficients are taken as already divided by a0.
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> h = (f.b0 + f.b1 * z1 + f.b2 * z2) / (1.0 + f.a1 * z1 + f.a2 * z2);
    // No floor here: an exact zero gives minus infinity, which response() never compares.
    return 20.0 * std::log10(std::abs(h));
}

} // namespace

class TestBiquad : public QObject {
    Q_OBJECT
private slots:
    void response_data();
    void response();
    void clamping_data();
    void clamping();
    void unknownTypeKeepsCoefficients();
    void stateCleanup();
    void impulseAndTick();
};

void TestBiquad::response_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("cornerHz");
    QTest::addColumn<double>("q");
    QTest::addColumn<double>("gainDb");
    QTest::addColumn<double>("probeHz");
    QTest::addColumn<double>("expectedDb");
    QTest::addColumn<double>("toleranceDb");

    const double half = -10.0 * std::log10(2.0); // -3.0103 dB at a Butterworth corner
    QTest::newRow("low-pass passes bass") << 0 << 1000.0 << 0.707 << 0.0 << 50.0 << 0.0 << 0.05;
    QTest::newRow("low-pass corner") << 0 << 1000.0 << std::sqrt(0.5) << 0.0 << 1000.0 << half << 0.05;
    QTest::newRow("low-pass 2 octaves up") << 0 << 1000.0 << std::sqrt(0.5) << 0.0 << 4000.0 << -24.1 << 0.5;
    // A resonant low-pass peaks at about Q at its corner: 20·log10(4) ≈ 12.04 dB.
    QTest::newRow("low-pass resonant peak") << 0 << 1000.0 << 4.0 << 0.0 << 1000.0 << 12.04 << 0.05;
    QTest::newRow("high-pass corner") << 1 << 2000.0 << std::sqrt(0.5) << 0.0 << 2000.0 << half << 0.05;
    // Two poles roll off 40 dB per decade; 100 Hz is a factor 20 below 2000 Hz, and 40·log10(20) ≈
    // 52 dB.
    QTest::newRow("high-pass blocks bass") << 1 << 2000.0 << std::sqrt(0.5) << 0.0 << 100.0 << -52.0 << 1.0;
    QTest::newRow("high-pass passes treble") << 1 << 2000.0 << 0.707 << 0.0 << 15000.0 << 0.0 << 0.1;
    QTest::newRow("band-pass centre") << 2 << 1500.0 << 2.0 << 0.0 << 1500.0 << 0.0 << 0.05;
    // A band-pass with a 0 dB peak falls as 1/sqrt(1 + Q²(f/f0 − f0/f)²); at 150 Hz that is
    // 1/sqrt(1 + 4·9.9²) ≈ 1/19.8, about −25.9 dB.
    QTest::newRow("band-pass off centre") << 2 << 1500.0 << 2.0 << 0.0 << 150.0 << -25.95 << 0.1;
    QTest::newRow("notch centre") << 3 << 1000.0 << 1.0 << 0.0 << 1000.0 << -160.0 << 100.0; // anything below -60 dB
    QTest::newRow("notch far away") << 3 << 1000.0 << 1.0 << 0.0 << 10000.0 << 0.0 << 0.2;
    QTest::newRow("peak boost") << 4 << 3000.0 << 1.5 << 6.0 << 3000.0 << 6.0 << 0.05;
    QTest::newRow("peak cut") << 4 << 3000.0 << 1.5 << -6.0 << 3000.0 << -6.0 << 0.05;
    QTest::newRow("peak at 0 dB is flat") << 4 << 3000.0 << 1.5 << 0.0 << 3000.0 << 0.0 << 0.01;
    QTest::newRow("low shelf boost") << 5 << 200.0 << 0.707 << 6.0 << 20.0 << 6.0 << 0.1;
    QTest::newRow("low shelf leaves treble") << 5 << 200.0 << 0.707 << 6.0 << 12000.0 << 0.0 << 0.1;
    QTest::newRow("low shelf cut") << 5 << 200.0 << 0.707 << -9.0 << 20.0 << -9.0 << 0.1;
    QTest::newRow("low shelf at 0 dB is flat") << 5 << 200.0 << 0.707 << 0.0 << 20.0 << 0.0 << 0.01;
    QTest::newRow("high shelf boost") << 6 << 8000.0 << 0.707 << 6.0 << 20000.0 << 6.0 << 0.2;
    QTest::newRow("high shelf leaves bass") << 6 << 8000.0 << 0.707 << 6.0 << 100.0 << 0.0 << 0.05;
    QTest::newRow("high shelf cut") << 6 << 8000.0 << 0.707 << -6.0 << 20000.0 << -6.0 << 0.2;
    QTest::newRow("high shelf at 0 dB is flat") << 6 << 8000.0 << 0.707 << 0.0 << 20000.0 << 0.0 << 0.01;
}

void TestBiquad::response()
{
    QFETCH(int, type);
    QFETCH(double, cornerHz);
    QFETCH(double, q);
    QFETCH(double, gainDb);
    QFETCH(double, probeHz);
    QFETCH(double, expectedDb);
    QFETCH(double, toleranceDb);

    // Frequency goes in normalized to the sample rate, as the clamping rows show with their
    // ceiling of 0.4999.
    const Biquad filter(kRate, type, cornerHz / kRate, q, gainDb);
    const double measured = measuredGainDb(filter, probeHz);
    const double analytic = analyticGainDb(filter, probeHz);
    QVERIFY2(std::fabs(measured - expectedDb) <= toleranceDb,
             qPrintable(QStringLiteral("measured %1 dB, expected %2 dB").arg(measured).arg(expectedDb)));
    // The running filter agrees with its own transfer function (skipped deep in a notch).
    if (analytic > -40.0)
        QVERIFY2(std::fabs(measured - analytic) < 0.02,
                 qPrintable(QStringLiteral("measured %1 dB, transfer function %2 dB").arg(measured).arg(analytic)));
}

void TestBiquad::clamping_data()
{
    QTest::addColumn<double>("frequency");
    QTest::addColumn<double>("q");
    QTest::addColumn<double>("clampedFrequency");
    QTest::addColumn<double>("clampedQ");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("in range") << 0.1 << 2.0 << 0.1 << 2.0;
    // Zero and negative frequency and q land on the floors 0.0001 and 0.001.
    QTest::newRow("zero") << 0.0 << 0.0 << 0.0001 << 0.001;
    QTest::newRow("negative") << -1.0 << -5.0 << 0.0001 << 0.001;
    // 0.6 is above half the sample rate and is pulled to 0.4999; q 0.0005 is below the floor.
    QTest::newRow("above nyquist") << 0.6 << 0.0005 << 0.4999 << 0.001;
    // 20000 / 44100 ≈ 0.4535 lies below the ceiling and must come through bit for bit.
    QTest::newRow("20 kHz at 44.1 kHz stays") << 20000.0 / 44100.0 << 0.707 << 20000.0 / 44100.0 << 0.707;
    // NaN fails every comparison, yet both values must still end on the floors.
    QTest::newRow("not a number") << nan << nan << 0.0001 << 0.001;
}

void TestBiquad::clamping()
{
    QFETCH(double, frequency);
    QFETCH(double, q);
    QFETCH(double, clampedFrequency);
    QFETCH(double, clampedQ);

    // Walks every type from LowPass to HighShelf, each with a 3 dB gain.
    for (int type = Biquad::LowPass; type <= Biquad::HighShelf; ++type) {
        Biquad filter(kRate, type, frequency, q, 3.0);
        QCOMPARE(filter.frequency, clampedFrequency);
        QCOMPARE(filter.q, clampedQ);
        for (double c : {filter.b0, filter.b1, filter.b2, filter.a1, filter.a2})
            QVERIFY(std::isfinite(c));
        // Stable: an impulse dies away.
        double last = filter.process(1.0);
        // 200000 silent samples after the impulse; a level still above 1e-6 would mean a pole on
        // or outside the unit circle.
        for (int n = 0; n < 200000; ++n)
            last = filter.process(0.0);
        QVERIFY2(std::fabs(last) < 1e-6, qPrintable(QString::number(type)));
    }
}

void TestBiquad::unknownTypeKeepsCoefficients()
{
    Biquad filter(kRate, Biquad::LowPass, 0.05, 0.707, 0.0);
    const double b0 = filter.b0, a1 = filter.a1, a2 = filter.a2;
    // 7 is outside the known types; the frequency changes too, so any recomputation would show in
    // the coefficients.
    filter.type = 7;
    filter.frequency = 0.3;
    filter.computeCoefficients();
    QCOMPARE(filter.b0, b0);
    QCOMPARE(filter.a1, a1);
    QCOMPARE(filter.a2, a2);

    // A default-built filter passes its input unchanged.
    Biquad plain;
    for (double x : {0.5, -0.25, 1.0})
        QCOMPARE(plain.process(x), x);
}

void TestBiquad::stateCleanup()
{
    // Corner at 0.01 of the rate, 441 Hz.
    Biquad filter(kRate, Biquad::LowPass, 0.01, 0.707, 0.0);
    // A non-finite input clears the state instead of poisoning every later sample.
    filter.process(std::numeric_limits<double>::infinity());
    QCOMPARE(filter.s1, 0.0);
    QCOMPARE(filter.s2, 0.0);
    // After the reset the filter keeps working on ordinary input.
    QVERIFY(std::isfinite(filter.process(0.5)));

    // The tail of an impulse decays to exact zeros rather than denormals.
    filter.clearState();
    filter.process(1.0);
    // Exact 0.0 after 100000 silent samples: the state is flushed to zero once it gets tiny
    // instead of decaying through denormals.
    for (int n = 0; n < 100000; ++n)
        filter.process(0.0);
    QCOMPARE(filter.s1, 0.0);
    QCOMPARE(filter.s2, 0.0);

    // setup keeps the state so parameter sweeps do not click.
    filter.process(1.0);
    const double s1 = filter.s1;
    // Type and corner change, but s1 must stay exactly as it was.
    filter.setup(kRate, Biquad::HighPass, 0.02, 1.0, 0.0);
    QCOMPARE(filter.s1, s1);
}

void TestBiquad::impulseAndTick()
{
    // y0 = b0, y1 = b1 - a1 b0, y2 = b2 - a1 y1 - a2 b0.
    Biquad filter(kRate, Biquad::BandPass, 0.1, 1.3, 0.0);
    // Copied before any sample runs, so its coefficients serve as the reference.
    Biquad twin = filter;
    const double y0 = filter.process(1.0);
    const double y1 = filter.process(0.0);
    // tick() without an argument yields the third sample; the expected value treats its input as
    // 0.
    const double y2 = filter.tick();
    // The first sample is b0·1 from zero state, so it is compared exactly; later ones involve more
    // arithmetic and are compared fuzzily.
    QCOMPARE(y0, twin.b0);
    QVERIFY(qFuzzyCompare(y1, twin.b1 - twin.a1 * twin.b0));
    QVERIFY(qFuzzyCompare(y2, twin.b2 - twin.a1 * y1 - twin.a2 * twin.b0));
}

VANTOR_TEST_GUILESS_MAIN(TestBiquad)
#include "tst_biquad.moc"
