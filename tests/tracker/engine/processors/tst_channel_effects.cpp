/*
 * Checks four channel effects from ChannelProcessors.h: echo, doppler, band-limit shelves and the
 * automatic gain pump. Synthetic buffers go through each one, and the samples, measured levels or
 * measured pitch are compared with values worked out from the parameter mappings. Each test sets
 * parameters through apply, which passes a row of raw values with serial 0. It then pushes a copy
 * of the buffer through run in blocks of 512 frames, so state must carry across block boundaries.
 * Some tests also read public state (echo.delay, doppler.offset, pump.smoothGain) to pin down
 * where that state starts and how reset changes it.
 */
#include "common/TestMain.h"
#include "tracker/engine/processors/ChannelProcessors.h"

#include <QtTest>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using Samples = std::vector<double>;
constexpr double rate = 44100.0;

// Works on its own copy of the samples and returns the processed copy. The last block is shorter
// when the length is not a multiple of 512: 9000 samples give 17 full blocks and one of 296.
Samples run(Processor &p, Samples samples)
{
    for (size_t start = 0; start < samples.size(); start += 512) {
        AudioContext block;
        block.data = samples.data() + start;
        block.frames = std::min<size_t>(512, samples.size() - start);
        p.process(block);
    }
    return samples;
}

void apply(Processor &p, const QList<quint32> &row)
{
    // Every row goes in with serial 0. echoOffLeavesLineAsItWas depends on each call taking effect
    // even though the serial repeats.
    p.setTrackValues(row.constData(), int(row.size()), 0);
}

Samples sine(double hz, size_t count, double amplitude = 1.0)
{
    Samples s(count);
    for (size_t i = 0; i < count; ++i)
        s[i] = amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate);
    return s;
}

Samples impulse(size_t count)
{
    Samples s(count, 0.0);
    s[0] = 1.0;
    return s;
}

// Root mean square from index from to the end, so callers can skip a settling stretch. from must
// be below s.size() or the division is by zero.
double rms(const Samples &s, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < s.size(); ++i)
        sum += s[i] * s[i];
    return std::sqrt(sum / (s.size() - from));
}

// Frequency from the upward zero crossings between two sample indexes, interpolated.
double measuredFrequency(const Samples &s, size_t from, size_t to)
{
    double firstCrossing = -1.0;
    double lastCrossing = -1.0;
    int crossings = 0;
    for (size_t i = from; i + 1 < to; ++i) {
        if (s[i] < 0.0 && s[i + 1] >= 0.0) {
            // Linear interpolation places the crossing between the two samples: with s[i] = -0.2
            // and s[i + 1] = 0.6 it lands at i + 0.25.
            const double at = i + s[i] / (s[i] - s[i + 1]);
            if (firstCrossing < 0.0)
                firstCrossing = at;
            lastCrossing = at;
            ++crossings;
        }
    }
    // Fewer than two crossings span no full period, so 0 is returned instead of dividing by a zero
    // span.
    if (crossings < 2)
        return 0.0;
    // n crossings bound n - 1 periods. For example, 11 crossings 441 samples apart give 10 * 44100
    // / 441 = 1000 Hz.
    return (crossings - 1) * rate / (lastCrossing - firstCrossing);
}

} // namespace

class TestChannelEffects : public QObject {
    Q_OBJECT
private slots:
    void echoImpulseResponse_data();
    void echoImpulseResponse();
    void echoOffLeavesLineAsItWas();
    void echoResetClearsLine();
    void dopplerLowersPitch_data();
    void dopplerLowersPitch();
    void dopplerStartsAtHalfTheLine();
    void bandLimitShelves_data();
    void bandLimitShelves();
    void pumpPullsTowardTarget_data();
    void pumpPullsTowardTarget();
    void pumpGainLagsThroughItsSmoothing();
    void pumpReturnsToUnityInSilence();
};

void TestChannelEffects::echoImpulseResponse_data()
{
    QTest::addColumn<quint32>("delayValue");
    QTest::addColumn<quint32>("gainValue");
    QTest::addColumn<int>("delay");
    QTest::addColumn<double>("gain");
    // The delay column follows 1 + value * 4409 / 65534 rounded down, so 32767 gives 2205, 1000
    // gives 68 and 100 gives 7. The gain is value / 254. The neutral 255 keeps the gain a fresh
    // processor starts with, which adds no reflection here.
    QTest::newRow("shortest") << 1u << 254u << 1 << 1.0;
    QTest::newRow("longest") << 65534u << 254u << 4410 << 1.0;
    QTest::newRow("middle") << 32767u << 127u << 2205 << 0.5;
    QTest::newRow("default gain") << 1000u << 255u << 68 << 0.0;
    QTest::newRow("silent reflection") << 100u << 0u << 7 << 0.0;
}

void TestChannelEffects::echoImpulseResponse()
{
    QFETCH(quint32, delayValue);
    QFETCH(quint32, gainValue);
    QFETCH(int, delay);
    QFETCH(double, gain);

    ChannelEchoProcessor p;
    apply(p, {delayValue, gainValue});
    QCOMPARE(p.echo.delay, delay);
    // 9000 samples reach past the longest delay of 4410, so both the reflection and the silence
    // after it are checked. Exact comparison works because the one reflection only scales a single
    // input value.
    const Samples out = run(p, impulse(9000));
    // One reflection: the input of delay samples ago, scaled by the gain, no feedback.
    for (size_t i = 0; i < out.size(); ++i) {
        double expected = i == 0 ? 1.0 : 0.0;
        if (int(i) == delay)
            expected += gain;
        QVERIFY2(out[i] == expected, qPrintable(QStringLiteral("%1: %2").arg(i).arg(out[i])));
    }
}

void TestChannelEffects::echoOffLeavesLineAsItWas()
{
    ChannelEchoProcessor p;
    apply(p, {9, 254}); // delay 1 + 9 * 4409 / 65534 = 1 sample
    apply(p, {1000, 255}); // 68 samples
    Samples ramp(100);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = i + 1.0;
    // Writes inputs 1 to 100 into the line, 100 writes in all.
    run(p, ramp);

    // Delay 0 switches the echo off. The output must equal the input, and the check below shows
    // these 50 samples are not written into the line.
    apply(p, {0, 255});
    const Samples passing(50, -3.0);
    QCOMPARE(run(p, passing), passing);

    // Back on: the line resumes where it stopped; 68 writes ago was input 33.
    apply(p, {1000, 255});
    const Samples out = run(p, Samples{1000.0});
    // The read position is 68 behind the write count of 100, which is write index 32 and held
    // input 33. Had the 50 passing samples been written, the echo would carry -3 instead.
    QCOMPARE(out[0], 1000.0 + 33.0);
}

void TestChannelEffects::echoResetClearsLine()
{
    ChannelEchoProcessor p;
    apply(p, {1000, 254});
    // Leaves the impulse in the line, still short of its 68-sample delay.
    run(p, impulse(10));
    p.reset();
    QCOMPARE(run(p, Samples(200, 0.0)), Samples(200, 0.0));
    // 200 writes since reset put the write position at 200, so reset sets it back to 0.
    QCOMPARE(p.echo.writePos, 200);
}

void TestChannelEffects::dopplerLowersPitch_data()
{
    QTest::addColumn<quint32>("velocity");
    QTest::addColumn<double>("hz");
    // Velocity value / 254 scales a drift of up to 0.01 samples per sample, which lowers a 1000 Hz
    // input by that fraction: 254 gives 990 Hz and 127 gives 995 Hz.
    QTest::newRow("fastest") << 254u << 990.0;
    QTest::newRow("half") << 127u << 995.0;
    QTest::newRow("off") << 0u << 1000.0;
}

void TestChannelEffects::dopplerLowersPitch()
{
    QFETCH(quint32, velocity);
    QFETCH(double, hz);

    ChannelDopplerProcessor p;
    apply(p, {velocity});
    // The first wrap of the delay comes after 1024 / 0.01 = 102400 samples at the fastest.
    const Samples out = run(p, sine(1000.0, 100000));
    // Starting at 4000 skips the first 1024 samples, which are silent before the input has crossed
    // the half-full line.
    const double measured = measuredFrequency(out, 4000, out.size());
    // 0.05 Hz is tight enough to tell 995 from 990 and 1000.
    QVERIFY2(std::fabs(measured - hz) < 0.05, qPrintable(QString::number(measured)));
}

void TestChannelEffects::dopplerStartsAtHalfTheLine()
{
    ChannelDopplerProcessor p;
    apply(p, {1}); // velocity 0.01 / 254 per sample
    const Samples out = run(p, impulse(2048));
    // By sample 1024 the offset has grown 1025 times by 0.01 / 254, so linear interpolation splits
    // the impulse between samples 1024 and 1025 by that fraction.
    const double drift = 1024 * 0.01 / 254.0 + 0.01 / 254.0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (i == 1024)
            QVERIFY(std::fabs(out[i] - (1.0 - drift)) < 1e-4);
        else if (i == 1025)
            QVERIFY(std::fabs(out[i] - drift) < 1e-4);
        else
            QVERIFY2(out[i] == 0.0, qPrintable(QString::number(i)));
    }

    // Reset restarts the drift and empties the line.
    p.reset();
    // reset zeroes the accumulated offset as well as emptying the line.
    QCOMPARE(p.doppler.offset, 0.0);
    QCOMPARE(run(p, Samples(2048, 0.0)), Samples(2048, 0.0));
}

void TestChannelEffects::bandLimitShelves_data()
{
    QTest::addColumn<QList<quint32>>("row");
    QTest::addColumn<double>("hz");
    QTest::addColumn<double>("gainDb");
    QTest::addColumn<bool>("untouched");
    // Rows are LowCut then HighCut. 65534 puts the low shelf at 2 kHz and 32767 at 1 kHz, and
    // 65535 leaves a cut unset. HighCut 0 places the high shelf at 2 kHz, while LowCut 0 runs no
    // shelf.
    const QList<quint32> low2k{65534, 65535};
    const QList<quint32> high2k{65535, 0};
    QTest::newRow("low shelf below 2 kHz") << low2k << 60.0 << -6.0 << false;
    QTest::newRow("low shelf above 2 kHz") << low2k << 15000.0 << 0.0 << false;
    QTest::newRow("low shelf below 1 kHz") << QList<quint32>{32767, 65535} << 40.0 << -6.0 << false;
    QTest::newRow("high shelf above 2 kHz") << high2k << 16000.0 << -6.0 << false;
    QTest::newRow("high shelf below 2 kHz") << high2k << 60.0 << 0.0 << false;
    QTest::newRow("both at 2 kHz") << QList<quint32>{65534, 0} << 60.0 << -6.0 << false;
    QTest::newRow("low cut 0 runs no shelf") << QList<quint32>{0, 65535} << 60.0 << 0.0 << true;
    QTest::newRow("never set") << QList<quint32>{65535, 65535} << 60.0 << 0.0 << true;
}

void TestChannelEffects::bandLimitShelves()
{
    QFETCH(QList<quint32>, row);
    QFETCH(double, hz);
    QFETCH(double, gainDb);
    QFETCH(bool, untouched);

    ChannelFreqAttenProcessor p;
    apply(p, row);
    // One second of sine. Only the second half is measured, so any settling at the start is left
    // out.
    const Samples input = sine(hz, 44100);
    const Samples out = run(p, input);
    const double measured = 20.0 * std::log10(rms(out, 22050) / rms(input, 22050));
    QVERIFY2(std::fabs(measured - gainDb) < 0.4, qPrintable(QString::number(measured)));
    // A row that runs no shelf must pass the input bit for bit, not just within 0.4 dB.
    if (untouched)
        QCOMPARE(out, input);
}

void TestChannelEffects::pumpPullsTowardTarget_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("gain");
    // The gain settles at 0.5 / level, capped at 10: 0.05 and 0.01 both get 10, full scale gets
    // 0.5, and 0.5 stays at 1.
    QTest::newRow("quiet input at most 10x") << 0.05 << 10.0;
    QTest::newRow("very quiet input capped") << 0.01 << 10.0;
    QTest::newRow("full scale halved") << 1.0 << 0.5;
    QTest::newRow("at target") << 0.5 << 1.0;
}

void TestChannelEffects::pumpPullsTowardTarget()
{
    QFETCH(double, level);
    QFETCH(double, gain);

    ChannelAGCPumpProcessor p;
    // Two seconds of constant level give the envelope and smoothing time to settle before the last
    // sample is read.
    const Samples input(88200, level);
    QCOMPARE(run(p, input), input); // off until Attack is set
    apply(p, {127, 64});
    const Samples out = run(p, input);
    QVERIFY2(std::fabs(out.back() / level - gain) < 0.01 * gain,
             qPrintable(QString::number(out.back() / level)));

    // Attack 0 turns the pump off again.
    apply(p, {0, 255});
    QCOMPARE(run(p, input), input);
}

void TestChannelEffects::pumpGainLagsThroughItsSmoothing()
{
    // With the fastest attack a quiet onset asks for the full gain of 10 from the first sample
    // (the envelope stays below the input); the one-pole smoothing at 0.99 per sample follows.
    ChannelAGCPumpProcessor p;
    apply(p, {1, 64});
    const Samples out = run(p, Samples(300, 0.05));
    for (int n : {1, 100, 300}) {
        // Smoothing from unity toward 10 at 0.99 per sample gives 10 - 9 * 0.99^n after n samples:
        // 1.09 after one, about 6.71 after 100. Sample n sits at index n - 1.
        const double expected = 10.0 - 9.0 * std::pow(0.99, n);
        QVERIFY2(std::fabs(out[n - 1] / 0.05 - expected) < 1e-9, qPrintable(QString::number(n)));
    }
}

void TestChannelEffects::pumpReturnsToUnityInSilence()
{
    ChannelAGCPumpProcessor p;
    apply(p, {10, 0}); // release 10 ms
    run(p, Samples(44100, 1.0));
    // A second at full scale pulls the smoothed gain to 0.5, the target over the level.
    QVERIFY(std::fabs(p.pump.smoothGain - 0.5) < 0.01);
    run(p, Samples(44100, 0.0));
    // With a 10 ms release the envelope falls to at most 0.0001 within a second of silence, and
    // the smoothed gain must be back at 1 to within 1e-6.
    QVERIFY(p.pump.envelope <= 0.0001);
    QVERIFY2(std::fabs(p.pump.smoothGain - 1.0) < 1e-6, qPrintable(QString::number(p.pump.smoothGain)));
}

VANTOR_TEST_GUILESS_MAIN(TestChannelEffects)
#include "tst_channel_effects.moc"
