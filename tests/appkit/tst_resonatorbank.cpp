/*
 * Checks ResonatorBank through its public fields. configure() lays out the band frequencies and
 * coefficients, process() takes one sample at a time, and power(b) reads one band's level. Each
 * test builds a fresh bank and feeds it sines or silence through the helpers. It then checks the
 * band layout, which band responds most, the level of a tone, the reset done by reconfiguring, and
 * the numeric health of the bank after long runs.
 */
#include "appkit/ResonatorBank.h"

#include <QtTest>
#include <cmath>

namespace {

// Only the band count and the rate are set, so the frequency range stays at the default of 20 Hz
// to 20 kHz that bandLayout checks.
ResonatorBankConfig scopeConfig(double sampleRate = 44100.0)
{
    ResonatorBankConfig config;
    config.bandCount = 256;
    config.sampleRate = sampleRate;
    return config;
}

// The phase is 2π·f·i/rate, so a 1000 Hz tone at 44100 Hz completes one cycle every 44.1 samples.
void feedSine(ResonatorBank &bank, double frequency, double amplitude, int samples, double sampleRate = 44100.0)
{
    for (int i = 0; i < samples; ++i)
        bank.process(amplitude * std::sin(6.283185307179586 * frequency * i / sampleRate));
}

// On a tie the lower index wins, and a bank with no bands yields 0.
quint64 brightestBand(const ResonatorBank &bank)
{
    quint64 best = 0;
    for (quint64 b = 1; b < bank.bandCount(); ++b) {
        if (bank.power(b) > bank.power(best))
            best = b;
    }
    return best;
}

} // namespace

class TestResonatorBank : public QObject {
    Q_OBJECT
private slots:
    void bandLayout_data();
    void bandLayout();
    void brightestBandFollowsTone_data();
    void brightestBandFollowsTone();
    void toneLevelAndSilence();
    void reconfigureResets();
    void longRunsStayNormal();
};

void TestResonatorBank::bandLayout_data()
{
    QTest::addColumn<quint64>("count");
    QTest::addColumn<bool>("logSpacing");
    QTest::addColumn<quint64>("band");
    QTest::addColumn<double>("frequency");
    QTest::newRow("log first") << quint64(256) << true << quint64(0) << 20.0;
    QTest::newRow("log last") << quint64(256) << true << quint64(255) << 20000.0;
    // Three log-spaced bands over 20..20000 Hz put the middle band at sqrt(20 × 20000) ≈ 632.5 Hz.
    QTest::newRow("log middle is geometric mean") << quint64(3) << true << quint64(1) << std::sqrt(20.0 * 20000.0);
    // With linear spacing the middle band is (20 + 20000) / 2 = 10010 Hz.
    QTest::newRow("linear middle") << quint64(3) << false << quint64(1) << 10010.0;
    QTest::newRow("single band at minimum") << quint64(1) << true << quint64(0) << 20.0;
}

void TestResonatorBank::bandLayout()
{
    QFETCH(quint64, count);
    QFETCH(bool, logSpacing);
    QFETCH(quint64, band);
    QFETCH(double, frequency);
    ResonatorBankConfig config;
    config.bandCount = count;
    config.logSpacing = logSpacing;
    ResonatorBank bank;
    bank.configure(config);
    QCOMPARE(bank.bandCount(), count);
    // Each band owns two entries, at b and at count + b, which is how the phasor checks below
    // index them.
    QCOMPARE(bank.state.size(), size_t(2 * count));
    QCOMPARE(bank.steps.size(), size_t(2 * count));
    QVERIFY(std::fabs(bank.frequencies[band] - frequency) < 1e-6 * frequency);
    QCOMPARE(bank.betas[band], bank.alphas[band] / 2.0);
    QVERIFY(bank.alphas[band] > 0.0 && bank.alphas[band] < 1.0);
    // 255 equal log steps across a 1000:1 range give a ratio of 1000^(1/255) ≈ 1.0275 between
    // neighbouring bands.
    if (logSpacing && count == 256) {
        for (quint64 i = 1; i < count; ++i)
            QVERIFY(std::fabs(bank.frequencies[i] / bank.frequencies[i - 1] - 1.0275) < 0.001);
    }
}

void TestResonatorBank::brightestBandFollowsTone_data()
{
    QTest::addColumn<double>("frequency");
    QTest::addColumn<double>("sampleRate");
    QTest::newRow("1 kHz") << 1000.0 << 44100.0;
    QTest::newRow("100 Hz") << 100.0 << 44100.0;
    QTest::newRow("8 kHz") << 8000.0 << 44100.0;
    QTest::newRow("1 kHz at 48 kHz") << 1000.0 << 48000.0;
}

void TestResonatorBank::brightestBandFollowsTone()
{
    QFETCH(double, frequency);
    QFETCH(double, sampleRate);
    ResonatorBank bank;
    bank.configure(scopeConfig(sampleRate));
    // Half a second of tone at amplitude 0.8, at whatever rate the row gives.
    feedSine(bank, frequency, 0.8, int(sampleRate / 2), sampleRate);
    const quint64 best = brightestBand(bank);
    // Within one band (2.75 %) of the tone.
    QVERIFY2(std::fabs(std::log(bank.frequencies[best] / frequency)) < std::log(1.03),
             qPrintable(QStringLiteral("brightest band at %1 Hz").arg(bank.frequencies[best])));
    // Bands an octave away are far weaker.
    const quint64 octave = 37; // 2.75 % steps: 1.0275^37 is about 2.7
    // Both octave checks are guarded so that an index near either end of the bank is never out of
    // range.
    if (best + octave < bank.bandCount())
        QVERIFY(bank.power(best + octave) < bank.power(best) * 0.01);
    if (best >= octave)
        QVERIFY(bank.power(best - octave) < bank.power(best) * 0.01);
}

void TestResonatorBank::toneLevelAndSilence()
{
    ResonatorBank bank;
    bank.configure(scopeConfig());
    // A tenth of a second of silence must leave every band at exactly zero, not merely near it.
    for (int i = 0; i < 4410; ++i)
        bank.process(0.0);
    for (quint64 b = 0; b < bank.bandCount(); ++b)
        QCOMPARE(bank.power(b), 0.0);

    // A full-scale sine on a band's centre puts half its amplitude into that band: power 0.25.
    const quint64 band = 128;
    feedSine(bank, bank.frequencies[band], 1.0, 22050);
    QCOMPARE(brightestBand(bank), band);
    const double peak = bank.power(band);
    QVERIFY2(peak > 0.2 && peak < 0.3, qPrintable(QString::number(peak)));
    // An index equal to bandCount is out of range and must read as 0.
    QCOMPARE(bank.power(bank.bandCount()), 0.0);
}

void TestResonatorBank::reconfigureResets()
{
    ResonatorBank bank;
    bank.configure(scopeConfig());
    feedSine(bank, 440.0, 1.0, 10000);
    QVERIFY(bank.power(brightestBand(bank)) > 0.0);
    bank.configure(scopeConfig());
    // Reconfiguring must clear the sample counter, every band's power, and every phasor back to 1
    // + 0i, with the real part at b and the imaginary part at bandCount + b.
    QCOMPARE(bank.sampleCounter, quint64(0));
    for (quint64 b = 0; b < bank.bandCount(); ++b) {
        QCOMPARE(bank.power(b), 0.0);
        QCOMPARE(bank.phasors[b], 1.0);
        QCOMPARE(bank.phasors[bank.bandCount() + b], 0.0);
    }
    // A default config has no bands, so process() must not fail and power(0) must still return 0.
    ResonatorBankConfig empty;
    bank.configure(empty);
    QCOMPARE(bank.bandCount(), quint64(0));
    bank.process(1.0);
    QCOMPARE(bank.power(0), 0.0);
}

void TestResonatorBank::longRunsStayNormal()
{
    ResonatorBank bank;
    bank.configure(scopeConfig());
    feedSine(bank, 5000.0, 1.0, 44100 * 2);
    const size_t n = size_t(bank.bandCount());
    for (size_t b = 0; b < n; ++b) {
        // Each phasor must still have magnitude 1 within 1e-9 after two seconds, which shows that
        // rounding drift does not build up.
        const double magnitude = std::hypot(bank.phasors[b], bank.phasors[n + b]);
        QVERIFY(std::fabs(magnitude - 1.0) < 1e-9);
    }
    // A second of silence after the tone leaves no subnormal value behind.
    for (int i = 0; i < 44100; ++i)
        bank.process(0.0);
    // Both state and smoothed hold 2n values, and each one is checked.
    for (size_t i = 0; i < 2 * n; ++i) {
        QVERIFY(std::fpclassify(bank.state[i]) != FP_SUBNORMAL);
        QVERIFY(std::fpclassify(bank.smoothed[i]) != FP_SUBNORMAL);
    }
}

QTEST_APPLESS_MAIN(TestResonatorBank)
#include "tst_resonatorbank.moc"
