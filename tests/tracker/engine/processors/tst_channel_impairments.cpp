/*
 * Tests the single-purpose channel impairments (white and pink noise, tone, dropout, distortion,
 * attenuation, clipping, DC offset) and the registrations of echo, doppler, band limit and pump,
 * mostly created through ProcessorFactory by type ID. One group checks each registration's
 * character, parameter schema and active-flag handling. The rest set raw parameter rows with apply
 * and push copies of buffers through run in 1000-frame blocks. Random impairments are checked
 * against std::mt19937 draws rebuilt by referenceUniform, so their seeds and draw order are part
 * of what is tested. The others are compared sample by sample with the curves their parameter
 * values map to.
 */
#include "common/TestMain.h"
#include "tracker/engine/processors/ChannelProcessors.h"
#include "tracker/engine/processors/ProcessorFactory.h"

#include <QtTest>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using Samples = std::vector<double>;

// Runs the samples through the processor in blocks of 1000 frames.
Samples run(Processor &p, Samples samples)
{
    for (size_t start = 0; start < samples.size(); start += 1000) {
        AudioContext block;
        block.data = samples.data() + start;
        block.frames = std::min<size_t>(1000, samples.size() - start);
        p.process(block);
    }
    return samples;
}

// serial defaults to 0. sampleCurves and shortRowsReadOnlyWhatIsThere need these impairments to
// apply a row even when its serial repeats.
void apply(Processor &p, const QList<quint32> &row, int serial = 0)
{
    p.setTrackValues(row.constData(), int(row.size()), serial);
}

std::shared_ptr<Processor> create(const QString &typeID)
{
    return ProcessorFactory::instance().create(typeID);
}

// Population standard deviation about the mean. An empty vector would divide by zero.
double stddev(const Samples &s)
{
    double mean = 0.0;
    for (double v : s)
        mean += v;
    mean /= s.size();
    double var = 0.0;
    for (double v : s)
        var += (v - mean) * (v - mean);
    return std::sqrt(var / s.size());
}

// Normalised by the energy without removing the mean, which is enough for zero-mean noise: near 0
// for independent samples, near 1 when neighbours repeat.
double lagOneCorrelation(const Samples &s)
{
    double num = 0.0;
    double den = 0.0;
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        num += s[i] * s[i + 1];
        den += s[i] * s[i];
    }
    return num / den;
}

// Independent draw of the uniform values the records build from two 32-bit outputs.
double referenceUniform(std::mt19937 &e)
{
    const uint64_t a = e();
    const uint64_t b = e();
    // b supplies the high part and the top 21 bits of a the low part, so the sum stays below the
    // divisor and the value lies in [0, 1).
    return (double(b) * 2097152.0 + double(a >> 11)) / 9007199254740992.0;
}

} // namespace

class TestChannelImpairments : public QObject {
    Q_OBJECT
private slots:
    void registrationAndSchema_data();
    void registrationAndSchema();
    void sequencesFollowTheirSeeds();
    void freshNodesRepeatAndResetDoesNotReseed_data();
    void freshNodesRepeatAndResetDoesNotReseed();
    void noiseLevels_data();
    void noiseLevels();
    void noiseSwitchesOffAndOn_data();
    void noiseSwitchesOffAndOn();
    void pinkCounterWrapsWithoutOverflow();
    void toneFrequencyAndAmplitude_data();
    void toneFrequencyAndAmplitude();
    void toneOffHoldsPhase_data();
    void toneOffHoldsPhase();
    void dropoutBursts_data();
    void dropoutBursts();
    void sampleCurves_data();
    void sampleCurves();
    void shortRowsReadOnlyWhatIsThere();
};

void TestChannelImpairments::registrationAndSchema_data()
{
    // Each parameter as "name|kind|default|description"; kind B = Byte, W = Word.
    QTest::addColumn<QString>("typeID");
    QTest::addColumn<QStringList>("parameters");
    // Types, defaults and descriptions must match exactly. In this table only Burst, Gain and
    // Release have nonzero defaults.
    QTest::newRow("noise") << "ChNoise" << QStringList{"SNR|B|0|Noise SNR dB (0=off)"};
    QTest::newRow("pink") << "ChPinkNoise" << QStringList{"SNR|B|0|Pink noise SNR dB"};
    QTest::newRow("tone") << "ChTone"
                          << QStringList{"Freq|W|0|Tone Hz", "Ampl|B|0|Tone amplitude"};
    QTest::newRow("dropout") << "ChDropout"
                             << QStringList{"Rate|B|0|Dropout rate", "Burst|B|1|Burst length"};
    QTest::newRow("distortion") << "ChDistortion" << QStringList{"Drive|B|0|Distortion drive"};
    QTest::newRow("attenuation") << "ChAttenuation" << QStringList{"GainDb|B|0|Attenuation dB"};
    QTest::newRow("clipping") << "ChClipping" << QStringList{"Threshold|B|0|Clip threshold"};
    QTest::newRow("dc offset") << "ChDCOffset" << QStringList{"Offset|B|0|DC offset"};
    QTest::newRow("echo") << "ChEcho"
                          << QStringList{"Delay|W|0|Echo delay samples", "Gain|B|51|Echo gain"};
    QTest::newRow("doppler") << "ChDoppler" << QStringList{"Velocity|B|0|Doppler velocity"};
    QTest::newRow("band limit") << "ChFreqAtten"
                                << QStringList{"LowCut|W|0|Low freq rolloff Hz",
                                               "HighCut|W|0|High freq rolloff Hz"};
    QTest::newRow("pump") << "ChAGCPump"
                          << QStringList{"Attack|B|0|Attack ms", "Release|B|64|Release ms"};
}

void TestChannelImpairments::registrationAndSchema()
{
    QFETCH(QString, typeID);
    QFETCH(QStringList, parameters);

    const std::shared_ptr<Processor> p = create(typeID);
    // A null pointer means the type ID is not registered.
    QVERIFY2(p, qPrintable(typeID));
    const ProcessorCharacter &c = p->character();
    QCOMPARE(c.typeID, typeID);
    QVERIFY(c.takesAudioInput && c.givesAudioOutput && c.userCreatable && c.userVisible);
    QVERIFY(!c.intrinsicToSong && !c.intrinsicTrack);
    const ProcessorCharacter *registered = ProcessorFactory::instance().character(typeID);
    QVERIFY(registered);
    QCOMPARE(registered->typeID, typeID);

    const Schema::Ptr schema = p->schema();
    QVERIFY(schema->trackParameters.isEmpty());
    QCOMPARE(schema->nodeParameters.size(), parameters.size());
    for (int i = 0; i < parameters.size(); ++i) {
        const QStringList f = parameters.at(i).split(QLatin1Char('|'));
        const ParameterSchema::Ptr &ps = schema->nodeParameters.at(i);
        const bool word = f.at(1) == QLatin1String("W");
        QCOMPARE(ps->name, f.at(0));
        QCOMPARE(ps->valueType, word ? ValueType::Word : ValueType::Byte);
        QCOMPARE(ps->minimum, 0u);
        // Each parameter's maximum is one below its neutral value: 254 and 255 for bytes, 65534
        // and 65535 for words.
        QCOMPARE(ps->maximum, word ? 65534u : 254u);
        QCOMPARE(ps->neutral, word ? 65535u : 255u);
        QCOMPARE(ps->defaultValue, f.at(2).toUInt());
        QCOMPARE(ps->description, f.at(3));
        QVERIFY(!ps->perNote);
    }

    // setActive hands the flag back and keeps nothing.
    QCOMPARE(p->setActive(true), true);
    QCOMPARE(p->activate(false), false);
    QCOMPARE(p->active, false);
    // After activate(false), setActive still returns what it was given and active stays false.
    QVERIFY(p->setActive(true));
    QCOMPARE(p->active, false);
    // uniqueID must be non-empty and the same on repeated calls.
    const QString id = p->uniqueID();
    QVERIFY(!id.isEmpty());
    QCOMPARE(p->uniqueID(), id);
}

void TestChannelImpairments::sequencesFollowTheirSeeds()
{
    // White noise, seed 42: the first sample is amplitude times the first polar draw.
    ChannelNoiseProcessor noise;
    // SNR 254 is 60 dB, an amplitude of 0.001.
    apply(noise, {254});
    const Samples out = run(noise, Samples(1, 0.0));
    std::mt19937 e42(42);
    double u = 0.0, v = 0.0, s = 0.0;
    // Rejects points on or outside the unit circle and any with a zero coordinate. The processor
    // is expected to reject the same points, since the first sample is compared exactly.
    do {
        u = 2.0 * referenceUniform(e42) - 1.0;
        v = 2.0 * referenceUniform(e42) - 1.0;
        s = u * u + v * v;
    } while (s >= 1.0 || u == 0.0 || v == 0.0);
    QCOMPARE(out[0], 0.001 * u * std::sqrt(-2.0 * std::log(s) / s));

    // Pink noise, seed 123: the first sample updates row 0 and adds the white part.
    ChannelPinkNoiseProcessor pink;
    apply(pink, {254});
    const Samples pinkOut = run(pink, Samples(1, 0.0));
    std::mt19937 e123(123);
    const double r = 2.0 * referenceUniform(e123) - 1.0;
    const double w = 2.0 * referenceUniform(e123) - 1.0;
    // After one sample only row 0 and the white part contribute, and the sum is scaled by 0.001 /
    // 17.
    QCOMPARE(pinkOut[0], 0.001 * (w + r) / 17.0);

    // Dropout, seed 77: the first silenced sample is the first draw below the probability.
    ChannelDropoutProcessor dropout;
    // Rate 254 gives a start probability of 0.1 per sample, and Burst 0 a dropout two samples
    // long.
    apply(dropout, {254, 0});
    const Samples drops = run(dropout, Samples(200, 1.0));
    std::mt19937 e77(77);
    int first = 0;
    // Counts draws at or above 0.1, one per live sample, until the first start.
    while (referenceUniform(e77) >= 0.1)
        ++first;
    // Keeps the indexes below inside the 200 samples.
    QVERIFY(first < 150);
    for (int i = 0; i < first; ++i)
        QCOMPARE(drops[i], 1.0);
    QCOMPARE(drops[first], 0.0);
    QCOMPARE(drops[first + 1], 0.0);
}

void TestChannelImpairments::freshNodesRepeatAndResetDoesNotReseed_data()
{
    QTest::addColumn<QString>("typeID");
    QTest::addColumn<QList<quint32>>("row");
    QTest::newRow("noise") << "ChNoise" << QList<quint32>{100};
    QTest::newRow("pink") << "ChPinkNoise" << QList<quint32>{100};
    QTest::newRow("dropout") << "ChDropout" << QList<quint32>{200, 3};
}

void TestChannelImpairments::freshNodesRepeatAndResetDoesNotReseed()
{
    QFETCH(QString, typeID);
    QFETCH(QList<quint32>, row);
    // A constant nonzero input, so dropouts change it as visibly as added noise does.
    const Samples input(3000, 0.25);

    auto first = create(typeID);
    apply(*first, row);
    const Samples a1 = run(*first, input);
    const Samples a2 = run(*first, input);
    // The row must change the signal, and a second run continues the sequence instead of repeating
    // it.
    QVERIFY(a1 != input);
    QVERIFY(a1 != a2);

    // A node created anew starts the same sequence; reset does not restart it.
    auto second = create(typeID);
    apply(*second, row);
    QCOMPARE(run(*second, input), a1);
    second->reset();
    QCOMPARE(run(*second, input), a2);
}

void TestChannelImpairments::noiseLevels_data()
{
    QTest::addColumn<QString>("typeID");
    QTest::addColumn<quint32>("snr");
    QTest::addColumn<double>("snrDb");
    QTest::addColumn<double>("amplitude");
    QTest::addColumn<double>("rmsPerAmplitude");
    QTest::addColumn<bool>("correlated");
    // Seventeen terms, each uniform in [-1, 1], have variance 1/3 each. Summed and divided by 17,
    // the RMS per unit amplitude is sqrt(17/3) / 17, about 0.14.
    const double pinkRms = std::sqrt(17.0 / 3.0) / 17.0;
    // The rows fit snrDb = 1 + 59 * value / 254 and amplitude = 10^(-snrDb / 20): 127 gives 30.5
    // dB and about 0.02985, and 1 gives about 0.868.
    QTest::newRow("white 1") << "ChNoise" << 1u << 1.232283 << 0.867995 << 1.0 << false;
    QTest::newRow("white 127") << "ChNoise" << 127u << 30.5 << 0.0298538 << 1.0 << false;
    QTest::newRow("white 254") << "ChNoise" << 254u << 60.0 << 0.001 << 1.0 << false;
    QTest::newRow("pink 1") << "ChPinkNoise" << 1u << 1.232283 << 0.867995 << pinkRms << true;
    QTest::newRow("pink 254") << "ChPinkNoise" << 254u << 60.0 << 0.001 << pinkRms << true;
}

void TestChannelImpairments::noiseLevels()
{
    QFETCH(QString, typeID);
    QFETCH(quint32, snr);
    QFETCH(double, snrDb);
    QFETCH(double, amplitude);
    QFETCH(double, rmsPerAmplitude);
    QFETCH(bool, correlated);

    auto p = create(typeID);
    apply(*p, {snr});
    // About a million samples keep the statistical error well under the 4 % tolerance.
    const Samples noise = run(*p, Samples(1 << 20, 0.0));
    const double measured = stddev(noise);
    QVERIFY2(std::fabs(measured / (amplitude * rmsPerAmplitude) - 1.0) < 0.04,
             qPrintable(QString::number(measured)));
    // Dividing by rmsPerAmplitude turns the measured level back into an amplitude before
    // converting to dB.
    const double measuredDb = -20.0 * std::log10(measured / rmsPerAmplitude);
    QVERIFY2(std::fabs(measuredDb - snrDb) < 0.4, qPrintable(QString::number(measuredDb)));

    // White noise is uncorrelated from sample to sample; the pink rows hold their values.
    const double rho = lagOneCorrelation(noise);
    if (correlated)
        QVERIFY2(rho > 0.8, qPrintable(QString::number(rho)));
    else
        QVERIFY2(std::fabs(rho) < 0.01, qPrintable(QString::number(rho)));
}

void TestChannelImpairments::noiseSwitchesOffAndOn_data()
{
    QTest::addColumn<QString>("typeID");
    QTest::newRow("white") << "ChNoise";
    QTest::newRow("pink") << "ChPinkNoise";
}

void TestChannelImpairments::noiseSwitchesOffAndOn()
{
    QFETCH(QString, typeID);
    auto p = create(typeID);
    Samples input(500);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin(0.01 * i);

    QCOMPARE(run(*p, input), input); // off after construction
    apply(*p, {1});
    // SNR 1 clears 0.05 even for pink, whose level is about 0.868 * 0.14 = 0.12.
    QVERIFY(stddev(run(*p, Samples(500, 0.0))) > 0.05);
    apply(*p, {0});
    QCOMPARE(run(*p, input), input);
    apply(*p, {255});
    QCOMPARE(run(*p, input), input); // neutral keeps it off
    apply(*p, {254});
    const double level = stddev(run(*p, Samples(1 << 16, 0.0)));
    // The bounds accept both white at 0.001 and pink at about 0.00014.
    QVERIFY2(level > 0.0001 && level < 0.0012, qPrintable(QString::number(level)));
}

void TestChannelImpairments::pinkCounterWrapsWithoutOverflow()
{
    ChannelPinkNoiseProcessor p;
    apply(p, {100});
    ChannelPinkNoise &pink = p.pink;

    const auto rowsSum = [&] {
        double s = 0.0;
        for (double r : pink.rows)
            s += r;
        return s;
    };

    // Past the signed 32-bit range the trailing zeros still choose the row.
    pink.counter = 0x7FFFFFFFu;
    auto before = pink.rows;
    run(p, Samples(1, 0.0));
    // Incrementing 0x7FFFFFFF gives 0x80000000, which must update row 15 and no other.
    QCOMPARE(pink.counter, 0x80000000u);
    QVERIFY(pink.rows[15] != before[15]);
    for (int k = 0; k < 15; ++k)
        QCOMPARE(pink.rows[k], before[k]);

    before = pink.rows;
    // The counter is now 0x80000001, which is odd, so row 0 is the one updated.
    run(p, Samples(1, 0.0));
    QVERIFY(pink.rows[0] != before[0]);

    // The full 32-bit range wraps to zero and carries on.
    pink.counter = 0xFFFFFFFEu;
    // 64 steps from 0xFFFFFFFE pass through zero and end at 62.
    const Samples out = run(p, Samples(64, 0.0));
    QCOMPARE(pink.counter, 62u);
    for (double v : out)
        QVERIFY(std::isfinite(v) && std::fabs(v) < 1.0);
    // The running sum must still equal the sum of the rows, so no update was lost or doubled
    // across the wrap.
    QVERIFY(std::fabs(pink.sum - rowsSum()) < 1e-9);
}

void TestChannelImpairments::toneFrequencyAndAmplitude_data()
{
    QTest::addColumn<quint32>("freq");
    QTest::addColumn<quint32>("ampl");
    QTest::addColumn<double>("hz");
    QTest::addColumn<double>("amplitude");
    QTest::newRow("top") << 65534u << 254u << 20000.0 << 1.0;
    // Frequency is 20 + value * 19980 / 65534 Hz and amplitude is value / 254, so 32767 gives
    // 10010 Hz and 64 gives 64 / 254.
    QTest::newRow("bottom") << 1u << 127u << 20.0 + 19980.0 / 65534.0 << 0.5;
    QTest::newRow("middle") << 32767u << 64u << 10010.0 << 64.0 / 254.0;
}

void TestChannelImpairments::toneFrequencyAndAmplitude()
{
    QFETCH(quint32, freq);
    QFETCH(quint32, ampl);
    QFETCH(double, hz);
    QFETCH(double, amplitude);

    auto p = create("ChTone");
    apply(*p, {freq, ampl});
    // A constant 0.125 input shows the tone is added to the signal, not substituted for it.
    const Samples input(2000, 0.125);
    const Samples out = run(*p, input);
    // The phase advances before the sine, so sample k carries phase (k + 1) * step.
    const double step = 2.0 * std::numbers::pi * hz / 44100.0;
    for (size_t k = 0; k < out.size(); ++k) {
        const double expected = 0.125 + amplitude * std::sin((k + 1) * step);
        QVERIFY2(std::fabs(out[k] - expected) < 1e-8, qPrintable(QString::number(k)));
    }
}

void TestChannelImpairments::toneOffHoldsPhase_data()
{
    QTest::addColumn<QList<quint32>>("offRow");
    QTest::addColumn<QList<quint32>>("onRow");
    // Each case silences the tone with one switch while a neutral 255 or 65535 keeps the other
    // setting, then restores the switch. The resumed sample at full amplitude shows the kept value
    // survived.
    QTest::newRow("amplitude 0") << QList<quint32>{65535, 0} << QList<quint32>{65535, 254};
    QTest::newRow("frequency 0") << QList<quint32>{0, 255} << QList<quint32>{3277, 255};
}

void TestChannelImpairments::toneOffHoldsPhase()
{
    QFETCH(QList<quint32>, offRow);
    QFETCH(QList<quint32>, onRow);

    ChannelToneProcessor p;
    apply(p, {3277, 254}); // 1018.98 Hz
    const double step = 2.0 * std::numbers::pi * p.tone.freqHz / 44100.0;
    run(p, Samples(10, 0.0));
    const double phase = p.tone.phase;
    // After 10 samples the phase is exactly 10 steps.
    QVERIFY(std::fabs(phase - 10 * step) < 1e-12);

    apply(p, offRow);
    const Samples input(300, 0.3);
    QCOMPARE(run(p, input), input);
    QCOMPARE(p.tone.phase, phase);

    apply(p, onRow);
    const Samples resumed = run(p, Samples(1, 0.0));
    // The held phase advances once more before the sine, giving 11 steps. A phase that had kept
    // running through the 300 off samples would not match.
    QVERIFY(std::fabs(resumed[0] - std::sin(11 * step)) < 1e-12);
}

void TestChannelImpairments::dropoutBursts_data()
{
    QTest::addColumn<QList<quint32>>("row");
    QTest::addColumn<int>("runLength");
    QTest::addColumn<double>("probability");
    // Run length is the Burst value plus 2, and the probability is Rate / 254 * 0.1. In the
    // default burst case, Burst 255 keeps the length set by the earlier {255, 1} row, giving 3.
    QTest::newRow("busiest") << QList<quint32>{254, 254} << 256 << 0.1;
    QTest::newRow("shortest") << QList<quint32>{127, 0} << 2 << 0.05;
    QTest::newRow("default burst") << QList<quint32>{25, 255} << 3 << 25 / 254.0 * 0.1;
    QTest::newRow("mid") << QList<quint32>{254, 40} << 42 << 0.1;
}

void TestChannelImpairments::dropoutBursts()
{
    QFETCH(QList<quint32>, row);
    QFETCH(int, runLength);
    QFETCH(double, probability);

    ChannelDropoutProcessor p;
    apply(p, {255, 1}); // neutral Rate leaves it off; Burst 1 is the default length
    const Samples ones(400000, 1.0);
    QCOMPARE(run(p, Samples(ones.begin(), ones.begin() + 1000)),
             Samples(ones.begin(), ones.begin() + 1000));

    apply(p, row);
    // 400000 samples give enough dropouts to pin the silenced fraction within 5 %.
    const Samples out = run(p, ones);
    // Every stretch of silence is made of whole dropouts of 1 + burst length samples.
    int zeros = 0;
    int dropouts = 0;
    long silenced = 0;
    // Looping to out.size() inclusive flushes the final stretch. A stretch that runs into the end
    // may be cut short, so it counts toward the silenced total but skips the divisibility check.
    for (size_t i = 0; i <= out.size(); ++i) {
        if (i < out.size() && out[i] == 0.0) {
            ++zeros;
            continue;
        }
        if (zeros > 0 && i < out.size()) {
            QVERIFY2(zeros % runLength == 0, qPrintable(QString::number(zeros)));
            dropouts += zeros / runLength;
        }
        silenced += zeros;
        zeros = 0;
    }
    QVERIFY(dropouts > 100);
    // Live samples before a start follow a geometric law with mean (1 - p) / p.
    const double expected = runLength / (runLength + (1.0 - probability) / probability);
    const double fraction = double(silenced) / out.size();
    QVERIFY2(std::fabs(fraction / expected - 1.0) < 0.05,
             qPrintable(QStringLiteral("%1 vs %2").arg(fraction).arg(expected)));

    // A one-value row reads only Rate, and 0 turns dropouts off.
    apply(p, {0});
    QCOMPARE(run(p, Samples(ones.begin(), ones.begin() + 1000)),
             Samples(ones.begin(), ones.begin() + 1000));
}

void TestChannelImpairments::sampleCurves_data()
{
    // Rows are applied in order, all with the same serial: the family applies every call.
    QTest::addColumn<QString>("typeID");
    QTest::addColumn<QList<QList<quint32>>>("rows");
    QTest::addColumn<QList<double>>("input");
    QTest::addColumn<QList<double>>("expected");

    // 0.02 lies below every clip threshold used, and 2.0 above full scale.
    const QList<double> xs{0.5, -0.5, 0.02, 2.0};
    const auto distort = [](double drive) {
        QList<double> out;
        for (double x : {0.5, -0.5, 0.02, 2.0})
            out << std::tanh(x + drive * (0.5 * x * x + 0.3 * x * x * x));
        return out;
    };
    QTest::newRow("distortion full") << "ChDistortion" << QList<QList<quint32>>{{254}} << xs
                                     << distort(1.0);
    QTest::newRow("distortion half") << "ChDistortion" << QList<QList<quint32>>{{127}} << xs
                                     << distort(0.5);
    QTest::newRow("distortion off") << "ChDistortion" << QList<QList<quint32>>{{254}, {0}} << xs
                                    << xs;

    // The clip threshold is value / 254 * 0.95 + 0.05, so 1 gives about 0.0537 and 254 gives 1.0.
    const double t1 = 1.0 / 254.0 * 0.95 + 0.05;
    QTest::newRow("clip lowest") << "ChClipping" << QList<QList<quint32>>{{1}} << xs
                                 << QList<double>{t1, -t1, 0.02, t1};
    QTest::newRow("clip at 1.0") << "ChClipping" << QList<QList<quint32>>{{254}}
                                 << QList<double>{0.99, -1.5, 1.5}
                                 << QList<double>{0.99, -1.0, 1.0};
    QTest::newRow("clip off") << "ChClipping" << QList<QList<quint32>>{{1}, {0}} << xs << xs;

    // Attenuation is value * 40 / 254 dB: 254 is 40 dB, a factor of 0.01, and 127 is 20 dB, a
    // factor of 0.1.
    QTest::newRow("attenuate 40 dB") << "ChAttenuation" << QList<QList<quint32>>{{254}} << xs
                                     << QList<double>{0.005, -0.005, 0.0002, 0.02};
    QTest::newRow("attenuate 20 dB") << "ChAttenuation" << QList<QList<quint32>>{{127}}
                                     << QList<double>{1.0} << QList<double>{0.1};
    // 0x1FF has low byte 255, so like 255 itself it keeps the 40 dB set first.
    QTest::newRow("attenuate neutral keeps")
        << "ChAttenuation" << QList<QList<quint32>>{{254}, {255}, {0x1FF}} << QList<double>{1.0}
        << QList<double>{0.01};
    // 0x37F has low byte 127, giving 20 dB.
    QTest::newRow("attenuate low byte only")
        << "ChAttenuation" << QList<QList<quint32>>{{0x37F}} << QList<double>{1.0}
        << QList<double>{0.1};
    // Switching on again after 0 uses the new value, not the one before.
    QTest::newRow("attenuate off then on")
        << "ChAttenuation" << QList<QList<quint32>>{{254}, {0}, {127}} << QList<double>{1.0}
        << QList<double>{0.1};
    QTest::newRow("attenuate off") << "ChAttenuation" << QList<QList<quint32>>{{254}, {0}} << xs
                                   << xs;

    // The offset added to each sample is value / 254 * 0.2.
    QTest::newRow("offset full") << "ChDCOffset" << QList<QList<quint32>>{{254}}
                                 << QList<double>{0.0, -0.2} << QList<double>{0.2, 0.0};
    QTest::newRow("offset half") << "ChDCOffset" << QList<QList<quint32>>{{127}}
                                 << QList<double>{0.0} << QList<double>{0.1};
    QTest::newRow("offset off") << "ChDCOffset" << QList<QList<quint32>>{{127}, {0}} << xs << xs;
}

void TestChannelImpairments::sampleCurves()
{
    QFETCH(QString, typeID);
    QFETCH(QList<QList<quint32>>, rows);
    QFETCH(QList<double>, input);
    QFETCH(QList<double>, expected);

    auto p = create(typeID);
    for (const QList<quint32> &row : rows)
        apply(*p, row, 5);
    const Samples out = run(*p, Samples(input.begin(), input.end()));
    // Only the first expected.size() samples are checked, and out has the same length as input.
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(std::fabs(out[i] - expected[i]) < 1e-12,
                 qPrintable(QStringLiteral("%1: %2 vs %3").arg(i).arg(out[i]).arg(expected[i])));
}

void TestChannelImpairments::shortRowsReadOnlyWhatIsThere()
{
    ChannelToneProcessor tone;
    const quint32 row[] = {3277, 254};
    // A count of 1 reads only Freq: the tone is enabled but the amplitude stays at its initial 0.
    tone.setTrackValues(row, 1, 0);
    QVERIFY(tone.tone.enabled);
    QCOMPARE(tone.tone.amplitude, 0.0);
    // A null row and a zero count must both be ignored, leaving the frequency set above.
    tone.setTrackValues(nullptr, 2, 1);
    tone.setTrackValues(row + 1, 0, 2);
    QVERIFY(tone.tone.freqHz > 1000.0);

    ChannelDropoutProcessor dropout;
    const quint32 drop[] = {254, 254};
    // Count 1 leaves burstLength at 1. The same serial with count 2 then reads Burst 254 as a
    // length of 255.
    dropout.setTrackValues(drop, 1, 0);
    QCOMPARE(dropout.dropout.burstLength, 1);
    dropout.setTrackValues(drop, 2, 0);
    QCOMPARE(dropout.dropout.burstLength, 255);
}

VANTOR_TEST_GUILESS_MAIN(TestChannelImpairments)
#include "tst_channel_impairments.moc"
