/*
 * Tests a Reverb engine for double samples at 44.1 kHz. Small helpers configure an engine, render
 * a signal block by block, and compute an impulse, an RMS window and the first output of a high
 * shelf. The checks cover the sample count after configure, silence before it, and the frame and
 * value where the impulse response starts. Others check a tail falling about 60 dB in the decay
 * time, identical output for any block size or in-place processing, exact silence after reset, and
 * properties clamped by update.
 */
#include "common/TestMain.h"
#include "tracker/engine/dsp/Reverb.h"

#include <QtTest>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

using Engine = audio::effects::Reverb<double, 1, 2048, 4>;

namespace {

// Configured at 44.1 kHz and updated with default properties; tests that change properties call
// update again.
std::unique_ptr<Engine> configuredEngine()
{
    auto engine = std::make_unique<Engine>();
    engine->configure(audio::effects::AudioFormat{44100.0});
    engine->update();
    return engine;
}

// Renders input through the engine in blocks of blockSize frames.
std::vector<double> render(Engine &engine, const std::vector<double> &input, std::size_t blockSize)
{
    std::vector<double> output(input.size(), 0.0);
    for (std::size_t start = 0; start < input.size(); start += blockSize) {
        // The last block takes whatever is left, e.g. 24653 frames in 2049-frame blocks end with a
        // 65-frame block.
        const std::size_t n = std::min(blockSize, input.size() - start);
        engine.process(n, input.data() + start, output.data() + start);
    }
    return output;
}

std::vector<double> impulse(std::size_t frames)
{
    std::vector<double> v(frames, 0.0);
    v[0] = 1.0;
    return v;
}

double rms(const std::vector<double> &v, std::size_t from, std::size_t count)
{
    double sum = 0.0;
    for (std::size_t i = from; i < from + count; ++i)
        sum += v[i] * v[i];
    // count must be nonzero and from + count within v.
    return std::sqrt(sum / count);
}

// First output of the input high shelf for a unit impulse: its normalized b0.
double highShelfB0(double gain, double hz)
{
    // A is the linear gain, not dB; 1/0.75 − 1 is the slope term for a shelf slope of 0.75.
    const double A = gain;
    const double w0 = 2.0 * std::numbers::pi * hz / 44100.0;
    const double alpha = std::sin(w0) / 2.0 * std::sqrt((A + 1.0 / A) * (1.0 / 0.75 - 1.0) + 2.0);
    const double cw = std::cos(w0);
    const double b0 = A * ((A + 1) + (A - 1) * cw + 2.0 * std::sqrt(A) * alpha);
    const double a0 = (A + 1) - (A - 1) * cw + 2.0 * std::sqrt(A) * alpha;
    // For a unit impulse into zero state the first output is b0 divided by a0.
    return b0 / a0;
}

} // namespace

class TestReverbEngine : public QObject {
    Q_OBJECT

private slots:
    void linesShareOneBuffer()
    {
        Engine engine;
        QVERIFY(!engine.isConfigured());
        engine.configure(audio::effects::AudioFormat{44100.0});
        QCOMPARE(engine.sampleCount(), std::size_t(127360));
    }

    void unconfiguredEngineIsSilent()
    {
        Engine engine;
        // The output starts at 7.0, so the test sees process write zeros rather than leave the
        // buffer alone.
        std::vector<double> in(64, 0.5), out(64, 7.0);
        engine.process(in.size(), in.data(), out.data());
        for (double v : out)
            QCOMPARE(v, 0.0);
    }

    void impulseResponseStartsAtTheReflectionsDelay_data()
    {
        QTest::addColumn<double>("reflectionsDelay");
        QTest::addColumn<int>("firstFrame");
        // The modulated input delay adds one frame at modulation depth 0.
        QTest::newRow("default 7 ms") << 0.007 << 309;
        QTest::newRow("no pre-delay reads the frame just written") << 0.0 << 1;
        // 0.1·44100 = 4410 frames plus the one-frame offset gives 4411.
        QTest::newRow("100 ms") << 0.1 << 4411;
    }

    void impulseResponseStartsAtTheReflectionsDelay()
    {
        QFETCH(double, reflectionsDelay);
        QFETCH(int, firstFrame);
        auto engine = configuredEngine();
        engine->properties.reflectionsDelay = reflectionsDelay;
        engine->update();
        const std::vector<double> out = render(*engine, impulse(8192), 1024);

        int first = -1;
        for (int i = 0; i < int(out.size()); ++i) {
            if (out[i] != 0.0) {
                first = i;
                break;
            }
        }
        QCOMPARE(first, firstFrame);
        // Early gain 0.5 * gain * reflectionsGain, output gain sqrt(0.7071 / 1.4142) * 1.4142.
        const double expected = 0.5 * 0.32 * 0.05 * 0.9999904099540156 * highShelfB0(0.89, 5000.0);
        QVERIFY(std::fabs(out[first] - expected) < 1e-12);
    }

    void tailFallsSixtyDecibelsInTheDecayTime_data()
    {
        QTest::addColumn<double>("decayTime");
        QTest::newRow("default 1.49 s") << 1.49;
        QTest::newRow("0.5 s") << 0.5;
        QTest::newRow("3 s") << 3.0;
    }

    void tailFallsSixtyDecibelsInTheDecayTime()
    {
        QFETCH(double, decayTime);
        auto engine = configuredEngine();
        engine->properties.decayTime = decayTime;
        engine->update();
        // A burst of noise, then silence.
        std::vector<double> in(std::size_t((0.5 + decayTime + 0.3) * 44100), 0.0);
        uint32_t x = 1;
        for (std::size_t i = 0; i < 4410; ++i) {
            // 32-bit linear congruential step; unsigned arithmetic wraps mod 2^32.
            x = x * 1664525u + 1013904223u;
            // The top 24 bits are scaled to [0, 1) and centred to [−0.5, 0.5).
            in[i] = (x >> 8) / double(1 << 24) - 0.5;
        }
        const std::vector<double> out = render(*engine, in, 1024);
        for (double v : out)
            QVERIFY(std::isfinite(v));

        // 50 ms windows.
        const std::size_t window = 2205;
        const std::size_t early = std::size_t(0.3 * 44100);
        // The late window starts one decay time after the early one; for 0.5 s that is 13230 +
        // 22050 = 35280.
        const std::size_t late = early + std::size_t(decayTime * 44100);
        const double drop = 20.0 * std::log10(rms(out, early, window) / rms(out, late, window));
        QVERIFY2(drop > 50.0 && drop < 70.0, qPrintable(QString::number(drop)));
    }

    void blockSizesGiveTheSameOutput()
    {
        std::vector<double> in(3 * 8192 + 77, 0.0);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = std::sin(0.01 * i) * (i < 20000 ? 0.5 : 0.0);
        std::vector<double> reference;
        // The 64-frame run becomes the reference; 2049 is not a power of two and leaves a short
        // final block.
        for (std::size_t blockSize : {64, 1024, 2048, 2049, 8192}) {
            auto engine = configuredEngine();
            engine->properties.modulationDepth = 0.7; // exercise the fractional delay too
            engine->properties.echoDepth = 0.5;
            engine->update();
            const std::vector<double> out = render(*engine, in, blockSize);
            if (reference.empty()) {
                reference = out;
                continue;
            }
            for (std::size_t i = 0; i < in.size(); ++i)
                QVERIFY2(out[i] == reference[i],
                         qPrintable(QStringLiteral("block %1 frame %2").arg(blockSize).arg(i)));
        }
    }

    void outputMayOverwriteItsInput()
    {
        auto a = configuredEngine();
        auto b = configuredEngine();
        std::vector<double> in(5000, 0.0);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = std::cos(0.003 * i) * 0.3;
        const std::vector<double> expected = render(*a, in, in.size());
        // Input and output are the same buffer here; the result must equal the separate-buffer
        // render exactly.
        b->process(in.size(), in.data(), in.data());
        QVERIFY(in == expected);
    }

    void resetClearsTheTail()
    {
        auto engine = configuredEngine();
        const std::vector<double> fresh = render(*engine, impulse(4096), 512);
        // A constant 0.25 fills the delay lines before the reset.
        render(*engine, std::vector<double>(4096, 0.25), 512);
        engine->reset();
        const std::vector<double> silent = render(*engine, std::vector<double>(4096, 0.0), 512);
        for (double v : silent)
            QCOMPARE(v, 0.0);
        engine->reset();
        // After a second reset the impulse response is bit for bit that of a new engine.
        QVERIFY(render(*engine, impulse(4096), 512) == fresh);
    }

    void propertiesAreClampedOnUpdate()
    {
        auto engine = configuredEngine();
        engine->properties.decayTime = 100.0;
        engine->properties.density = -1.0;
        engine->properties.gain = std::nan("");
        engine->properties.reflectionsDelay = 5.0;
        engine->properties.lfReference = 1.0;
        engine->update();
        // update writes the clamped values back into properties, and a NaN gain ends as 0.
        QCOMPARE(engine->properties.decayTime, 20.0);
        QCOMPARE(engine->properties.density, 0.0);
        QCOMPARE(engine->properties.gain, 0.0);
        QCOMPARE(engine->properties.reflectionsDelay, 0.3);
        QCOMPARE(engine->properties.lfReference, 20.0);
        const std::vector<double> out = render(*engine, impulse(2048), 2048);
        for (double v : out)
            QCOMPARE(v, 0.0); // gain 0 silences both early and late paths
    }
};

VANTOR_TEST_GUILESS_MAIN(TestReverbEngine)
#include "tst_reverbdrums_engine.moc"
