/*
 * Checks the seven general effect processors (Amp, Average, Delay, Distortion, Filter, Recursion,
 * Tremolo) through the shared harness: schemas, factory registration, that a repeated row serial
 * is ignored, saved-state payloads, and each effect's signal behaviour. Settings arrive through
 * applyRow with a serial; audio goes through run or runBlocks at 44100 Hz. Expected values are
 * either derived from the parameter mappings in the rows or read from public fields of each
 * processor. Data-driven slots carry a Maker, so one test body covers several processor types.
 */
#include "common/TestMain.h"
#include "ProcessorHarness.h"

#include "tracker/engine/processors/AmpProcessor.h"
#include "tracker/engine/processors/AverageProcessor.h"
#include "tracker/engine/processors/DelayProcessor.h"
#include "tracker/engine/processors/DistortionProcessor.h"
#include "tracker/engine/processors/FilterProcessor.h"
#include "tracker/engine/processors/ProcessorFactory.h"
#include "tracker/engine/processors/RecursionProcessor.h"
#include "tracker/engine/processors/TremoloProcessor.h"

#include <QtTest>

#include <cmath>
#include <algorithm>
#include <cstring>

using namespace harness;

namespace {

// Wraps default construction of T in a Maker, so a data row can carry a factory for any processor
// type.
template <typename T>
Maker maker()
{
    return [] { return std::make_shared<T>(); };
}

// Amplitude ratio to decibels. Example: 0.5 gives ≈ −6.02 dB.
double db(double amplitude)
{
    return 20.0 * std::log10(amplitude);
}

// Steady-state gain in dB of a processor for a sine of the given frequency.
double gainDbAt(Processor &p, double hz)
{
    // One second of sine goes through p in 1024-sample blocks. The filterResponse rows expect
    // about 0 dB in the pass band, so the result reads as the processor's gain at hz.
    const std::vector<double> out = runBlocks(p, sine(44100, hz), 1024);
    return db(amplitudeAt(out, hz, 22050, 44100));
}

const ValueType W = ValueType::Word;
const ValueType B = ValueType::Byte;

} // namespace

class TestEffects : public QObject {
    Q_OBJECT
private slots:
    void schema_data();
    void schema();
    void factoryRegistration_data();
    void factoryRegistration();
    void repeatedSerialIgnored_data();
    void repeatedSerialIgnored();
    void statePayload_data();
    void statePayload();

    void ampRamp_data();
    void ampRamp();
    void ampResetSkipsRamp();
    void filterSettings_data();
    void filterSettings();
    void filterResponse_data();
    void filterResponse();
    void filterNeutralTypes_data();
    void filterNeutralTypes();
    void filterCoefficientsKeptAndRebuilt();
    void distortion_data();
    void distortion();
    void tremolo_data();
    void tremolo();
    void delayLengths_data();
    void delayLengths();
    void delayEchoes();
    void delayTimeChangeClears();
    void averageSignal();
    void averageStateLoad_data();
    void averageStateLoad();
    void recursionPassesAndKeepsGains();
};

void TestEffects::schema_data()
{
    QTest::addColumn<Maker>("make");
    QTest::addColumn<QList<Param>>("expected");

    // Word parameters stop at 65534, leaving 65535 free as the no-change value; Byte parameters
    // stop at 254 with 255 as no-change. Later rows rely on both to leave settings untouched.
    QTest::newRow("Amp") << maker<AmpProcessor>() << QList<Param>{
        {"Percentage", W, 0, 65534, 65535, 65534, "Volume percentage (0-100%)"},
        {"Decibel", W, 0, 65534, 65535, 0, "Gain boost (0 to +48 dB)"}};
    QTest::newRow("Filter") << maker<FilterProcessor>() << QList<Param>{
        {"Type", B, 0, 6, 255, 0, "Filter type (0=LP 1=HP 2=BP 3=Notch 4=Peak 5=LS 6=HS)"},
        {"Frequency", W, 0, 65534, 65535, 32767, "Filter cutoff frequency (20-20000 Hz)"},
        {"Resonance", B, 0, 254, 255, 9, "Filter resonance / Q factor"}};
    QTest::newRow("Distortion") << maker<DistortionProcessor>() << QList<Param>{
        {"Drive", B, 0, 254, 255, 26, "Distortion drive (1x-20x)"},
        {"Mix", B, 0, 254, 255, 254, "Dry/wet mix (0=clean, max=distorted)"}};
    QTest::newRow("Tremolo") << maker<TremoloProcessor>() << QList<Param>{
        {"Rate", B, 0, 254, 255, 51, "LFO speed (0.1-20 Hz)"},
        {"Depth", B, 0, 254, 255, 128, "Modulation depth (0-100%)"}};
    QTest::newRow("Delay") << maker<DelayProcessor>() << QList<Param>{
        {"Dry", W, 0, 65534, 65535, 65534, "Dry signal level"},
        {"Wet", W, 0, 65534, 65535, 32767, "Wet (delayed) signal level"},
        {"Feedback", W, 0, 65534, 65535, 6554, "Feedback amount"},
        {"Time", W, 0, 65534, 65535, 13107, "Delay time in milliseconds (1-2000)"}};
    QTest::newRow("Average") << maker<AverageProcessor>() << QList<Param>{
        {"Dry Gain", W, 0, 65535, 65535, 32767, "Gain of dry signal"},
        {"Wet Gain", W, 0, 65535, 65535, 32767, "Gain of wet signal"},
        {"Size", W, 0, 65535, 65535, 32767, "Number of samples"}};
    QTest::newRow("Recursion") << maker<RecursionProcessor>() << QList<Param>{
        {"Dry Gain", W, 0, 65535, 65535, 32767, "Gain of dry signal"},
        {"Wet Gain", W, 0, 65535, 65535, 32767, "Gain of wet signal"}};
}

void TestEffects::schema()
{
    QFETCH(Maker, make);
    QFETCH(QList<Param>, expected);
    const auto p = make();
    verifySchema(p->schema(), expected);
    // A fresh schema on every call.
    QVERIFY(p->schema() != p->schema());
}

void TestEffects::factoryRegistration_data()
{
    QTest::addColumn<QString>("typeID");
    for (const char *id : {"Amp", "Average", "Delay", "Distortion", "Filter", "Recursion", "Tremolo"})
        QTest::newRow(id) << QString::fromLatin1(id);
}

void TestEffects::factoryRegistration()
{
    QFETCH(QString, typeID);
    const auto p = ProcessorFactory::instance().create(typeID);
    QVERIFY(p);
    const ProcessorCharacter &c = p->character();
    QCOMPARE(c.typeID, typeID);
    QVERIFY(c.takesAudioInput);
    QVERIFY(c.givesAudioOutput);
    QVERIFY(c.userCreatable);
    QVERIFY(c.userVisible);
    QVERIFY(!c.intrinsicToSong);
    QVERIFY(!c.intrinsicTrack);
    // The type must also appear in the factory's list of IDs, not just be creatable.
    QVERIFY(ProcessorFactory::instance().typeIDs().contains(typeID));
}

void TestEffects::repeatedSerialIgnored_data()
{
    QTest::addColumn<Maker>("make");
    QTest::addColumn<QList<quint32>>("first");
    QTest::addColumn<QList<quint32>>("second");

    QTest::newRow("Amp") << maker<AmpProcessor>() << QList<quint32>{32767, 0}
                         << QList<quint32>{0, 65534};
    QTest::newRow("Filter") << maker<FilterProcessor>() << QList<quint32>{0, 20000, 50}
                            << QList<quint32>{1, 60000, 200};
    QTest::newRow("Distortion") << maker<DistortionProcessor>() << QList<quint32>{10, 200}
                                << QList<quint32>{254, 0};
    QTest::newRow("Tremolo") << maker<TremoloProcessor>() << QList<quint32>{100, 100}
                             << QList<quint32>{254, 254};
    QTest::newRow("Delay") << maker<DelayProcessor>() << QList<quint32>{65534, 65534, 1000, 0}
                           << QList<quint32>{0, 100, 60000, 500};
}

void TestEffects::repeatedSerialIgnored()
{
    QFETCH(Maker, make);
    QFETCH(QList<quint32>, first);
    QFETCH(QList<quint32>, second);

    const auto tested = make();
    const auto reference = make();
    applyRow(*tested, first, 7);
    applyRow(*reference, first, 7);
    // Comparing whole output buffers covers every setting at once. Any value leaking through from
    // the ignored row would alter some sample.
    applyRow(*tested, second, 7); // same tick again: ignored
    const auto input = sine(4096, 330.0, 0.8);
    // Both processors see the same input, so they share the same history when the next row
    // arrives.
    QCOMPARE(runBlocks(*tested, input, 512), runBlocks(*reference, input, 512));

    // A new serial applies; the framework's node-value updates count down from -2.
    applyRow(*tested, second, 8);
    // Serial 8 is new, so the second row now takes effect and the outputs diverge.
    QVERIFY(runBlocks(*tested, input, 512) != runBlocks(*reference, input, 512));
}

void TestEffects::statePayload_data()
{
    QTest::addColumn<Maker>("make");
    QTest::addColumn<int>("bytes");
    QTest::newRow("Amp") << maker<AmpProcessor>() << 0;
    QTest::newRow("Filter") << maker<FilterProcessor>() << 0;
    QTest::newRow("Distortion") << maker<DistortionProcessor>() << 0;
    QTest::newRow("Tremolo") << maker<TremoloProcessor>() << 0;
    QTest::newRow("Delay") << maker<DelayProcessor>() << 0;
    // Average writes two doubles and a qint64 (24 bytes); Recursion writes two doubles (16 bytes).
    // The others write nothing.
    QTest::newRow("Average") << maker<AverageProcessor>() << 24;
    QTest::newRow("Recursion") << maker<RecursionProcessor>() << 16;
}

void TestEffects::statePayload()
{
    QFETCH(Maker, make);
    QFETCH(int, bytes);
    const auto p = make();
    const QByteArray saved = saveState(*p);
    QCOMPARE(saved.size(), bytes);
    // Reading back what was written consumes it exactly.
    const auto loaded = make();
    QDataStream in(saved);
    loaded->load(in);
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    // Re-saving the loaded processor reproduces the payload byte for byte.
    QCOMPARE(saveState(*loaded), saved);
}

void TestEffects::ampRamp_data()
{
    QTest::addColumn<quint32>("percentage");
    QTest::addColumn<quint32>("decibel");
    QTest::addColumn<double>("target");

    // Percentage maps as w/65534 and Decibel as a 0 to 48 dB boost. 65535 in either keeps the
    // construction value (gain 1, 0 dB).
    QTest::newRow("percentage 0 fades out") << 0u << 65535u << 0.0;
    QTest::newRow("half") << 32767u << 65535u << 0.5;
    QTest::newRow("unity") << 65534u << 0u << 1.0;
    // Percentage 65535 keeps unity, so only the boost applies: Decibel 32767 is half of 48 dB.
    QTest::newRow("+24 dB boost only") << 65535u << 32767u << std::pow(10.0, 24.0 / 20.0);
    QTest::newRow("full +48 dB") << 65534u << 65534u << std::pow(10.0, 48.0 / 20.0);
    // Only the low 16 bits count: 0x17FFF reads as 32767, and 0xFFFFFFFF reads as 65535, which
    // keeps 0 dB.
    QTest::newRow("high bits ignored") << (0x10000u | 32767u) << 0xFFFFFFFFu << 0.5;
}

void TestEffects::ampRamp()
{
    QFETCH(quint32, percentage);
    QFETCH(quint32, decibel);
    QFETCH(double, target);

    AmpProcessor amp;
    applyRow(amp, {percentage, decibel}, 1);
    QVERIFY(std::fabs(amp.targetGain - target) < 1e-9 * std::max(1.0, target));

    // The gain moves by 200/44100 per sample, so a swing of 1.0 takes 220.5 samples.
    const double step = 200.0 / 44100.0;
    // Ramp length from the construction gain of 1.0. Example: target 0.5 gives 0.5/0.004535 =
    // 110.25, rounded up to 111 samples. The 1e-9 stops rounding noise from adding a sample when
    // the quotient is whole.
    const size_t rampFrames = size_t(std::ceil(std::fabs(target - 1.0) / step - 1e-9));
    const auto out = runBlocks(amp, constant(rampFrames + 64, 1.0), 1024);
    const double direction = target > 1.0 ? 1.0 : -1.0;
    // The gain steps before the first sample is scaled, so out[0] is already one step from 1.0.
    QVERIFY(std::fabs(out[0] - (1.0 + direction * step)) < 1e-12 || target == 1.0);
    if (rampFrames > 1)
        QVERIFY(std::fabs(out[rampFrames - 2] - target) > 1e-12);
    // For target 1.0 there is no ramp, and the index falls back to sample 0.
    QVERIFY(std::fabs(out[rampFrames - 1 + (rampFrames == 0)] - target) < 1e-9 * std::max(1.0, target));
    QCOMPARE(out.back(), target);
}

void TestEffects::ampResetSkipsRamp()
{
    AmpProcessor amp;
    applyRow(amp, {0, 65535}, 1);
    amp.reset();
    const auto out = run(amp, constant(16, 1.0));
    // reset jumps the gain straight to the target of 0, so even the first sample is silent.
    QCOMPARE(out.front(), 0.0);
    // Percentage 0 stays silent whatever the boost.
    applyRow(amp, {65535, 65534}, 2);
    // Percentage 65535 keeps 0, and a +48 dB boost of zero gain is still zero.
    QCOMPARE(amp.targetGain, 0.0);
}

void TestEffects::filterSettings_data()
{
    QTest::addColumn<QList<quint32>>("row");
    QTest::addColumn<quint32>("type");
    QTest::addColumn<double>("cutoff");
    QTest::addColumn<double>("q");

    // Frequency maps logarithmically over 20 to 20000 Hz. Word 32767 lands at 20·10^1.5 ≈ 632.5
    // Hz.
    QTest::newRow("lowest frequency") << QList<quint32>{0, 0, 255} << 0u << 20.0 << 0.707;
    QTest::newRow("highest frequency") << QList<quint32>{1, 65534, 255} << 1u << 20000.0 << 0.707;
    QTest::newRow("middle frequency") << QList<quint32>{2, 32767, 255} << 2u << 20.0 * std::pow(10.0, 1.5) << 0.707;
    // Resonance 0 gives Q 0.1 and 254 gives Q 20. Byte 255 keeps the construction Q of 0.707, and
    // Frequency 65535 keeps 1000 Hz.
    QTest::newRow("lowest resonance") << QList<quint32>{255, 65535, 0} << 0u << 1000.0 << 0.1;
    QTest::newRow("highest resonance") << QList<quint32>{255, 65535, 254} << 0u << 1000.0 << 20.0;
    // Type 200 is clamped to 6, while 255 keeps the current type.
    QTest::newRow("types above 6 are high shelf") << QList<quint32>{200, 65535, 255} << 6u << 1000.0 << 0.707;
    // A row holding only the type leaves frequency and Q at construction values.
    QTest::newRow("short row") << QList<quint32>{3} << 3u << 1000.0 << 0.707;
}

void TestEffects::filterSettings()
{
    QFETCH(QList<quint32>, row);
    QFETCH(quint32, type);
    QFETCH(double, cutoff);
    QFETCH(double, q);

    FilterProcessor f;
    applyRow(f, row, 1);
    QCOMPARE(f.filterType, type);
    QVERIFY(qFuzzyCompare(f.cutoffHz, cutoff));
    QVERIFY(qFuzzyCompare(f.q, q));
    QCOMPARE(f.filter.type, int(type));
    // 20 kHz at 44.1 kHz (0.4535) stays below the 0.4999 clamp.
    QVERIFY(qFuzzyCompare(f.filter.frequency, cutoff / 44100.0));
}

void TestEffects::filterResponse_data()
{
    QTest::addColumn<QList<quint32>>("row");
    QTest::addColumn<double>("probeHz");
    QTest::addColumn<double>("expectedDb");
    QTest::addColumn<double>("toleranceDb");

    const double corner = 20.0 * std::pow(10.0, 1.5); // Frequency 32767
    // A two-pole low-pass at Q 0.707 is 3.01 dB down at its corner.
    QTest::newRow("low-pass corner") << QList<quint32>{0, 32767, 255} << corner << -3.01 << 0.05;
    QTest::newRow("low-pass passes bass") << QList<quint32>{0, 32767, 255} << 40.0 << 0.0 << 0.05;
    QTest::newRow("low-pass cuts treble") << QList<quint32>{0, 32767, 255} << 10000.0 << -51.3 << 0.3;
    // At Q 20 the low-pass peaks at the corner by 20·log10(20) ≈ 26.02 dB.
    QTest::newRow("low-pass at q 20") << QList<quint32>{0, 32767, 254} << corner << 26.02 << 0.1;
    // 40 Hz is about four octaves below the 632.5 Hz corner, so a 12 dB-per-octave slope gives
    // about −48 dB.
    QTest::newRow("high-pass cuts bass") << QList<quint32>{1, 32767, 255} << 40.0 << -48.0 << 1.5;
    QTest::newRow("band-pass centre") << QList<quint32>{2, 32767, 255} << corner << 0.0 << 0.05;
    QTest::newRow("notch centre") << QList<quint32>{3, 32767, 255} << corner << -200.0 << 140.0; // anything below -60 dB
}

void TestEffects::filterResponse()
{
    QFETCH(QList<quint32>, row);
    QFETCH(double, probeHz);
    QFETCH(double, expectedDb);
    QFETCH(double, toleranceDb);

    FilterProcessor f;
    applyRow(f, row, 1);
    const double measured = gainDbAt(f, probeHz);
    QVERIFY2(std::fabs(measured - expectedDb) <= toleranceDb,
             qPrintable(QStringLiteral("%1 dB").arg(measured)));
}

void TestEffects::filterNeutralTypes_data()
{
    QTest::addColumn<quint32>("type");
    QTest::addColumn<quint32>("frequency");
    QTest::newRow("peak") << 4u << 32767u;
    QTest::newRow("low shelf") << 5u << 0u;
    QTest::newRow("high shelf") << 6u << 65534u;
}

void TestEffects::filterNeutralTypes()
{
    // No parameter sets a gain, so the peak and shelf types run at 0 dB and pass the signal.
    QFETCH(quint32, type);
    QFETCH(quint32, frequency);
    FilterProcessor f;
    // The frequencies span the lowest, middle and highest settings to show that the pass-through
    // does not depend on the corner.
    applyRow(f, {type, frequency, 30}, 1);
    const auto input = sine(2048, 997.0, 0.7);
    const auto out = run(f, input);
    for (size_t n = 0; n < input.size(); ++n)
        QVERIFY(std::fabs(out[n] - input[n]) < 1e-9);
}

void TestEffects::filterCoefficientsKeptAndRebuilt()
{
    FilterProcessor f;
    applyRow(f, {0, 40000, 100}, 1);
    const Biquad built = f.filter;

    // Repeating the current type with neutral values elsewhere does not recompute.
    f.filter.b0 = 42.0;
    // Type 0 equals the current type and the other values are no-change, so b0 keeps the poked 42.
    applyRow(f, {0, 65535, 255}, 2);
    QCOMPARE(f.filter.b0, 42.0);

    // A parameter change recomputes but keeps the running state.
    run(f, sine(100, 500.0));
    const double s1 = f.filter.s1;
    // Frequency 40000 is the value already in force, yet supplying it restores b0 to the built
    // value. Only the coefficients change, while s1 carries over.
    applyRow(f, {255, 40000, 255}, 3);
    QCOMPARE(f.filter.b0, built.b0);
    QCOMPARE(f.filter.s1, s1);

    // Deactivation rebuilds the filter from the settings with a clear state.
    f.filter.b0 = 42.0;
    // The return value follows the requested state. Deactivation also restores the poked
    // coefficient and zeroes the biquad state.
    QCOMPARE(f.setActive(false), false);
    QCOMPARE(f.filter.b0, built.b0);
    QCOMPARE(f.filter.a2, built.a2);
    QCOMPARE(f.filter.s1, 0.0);
    QCOMPARE(f.setActive(true), true);

    run(f, sine(100, 500.0));
    f.reset();
    // reset clears both state words after the filter has run.
    QCOMPARE(f.filter.s1, 0.0);
    QCOMPARE(f.filter.s2, 0.0);
}

void TestEffects::distortion_data()
{
    QTest::addColumn<QList<quint32>>("row");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("expected");

    // The rows fit out = (1−mix)·x + mix·tanh(k·x)/√k with drive k. Construction gives k = 2 and
    // full wet, so 0.5 gives tanh(1)/√2.
    QTest::newRow("construction: drive 2, all wet") << QList<quint32>{} << 0.5
                                                    << std::tanh(1.0) / std::sqrt(2.0);
    QTest::newRow("drive 0 is 1x, k 1") << QList<quint32>{0, 254} << 0.5 << std::tanh(0.5);
    QTest::newRow("mix 0 is clean") << QList<quint32>{254, 0} << 0.3 << 0.3;
    // Drive 254 gives k = 20, and Mix 127 gives 0.5. So −0.5 maps to −0.25 − 0.5·tanh(10)/√20.
    QTest::newRow("drive 20, half mix") << QList<quint32>{254, 127} << -0.5
                                        << -0.25 - 0.5 * std::tanh(10.0) / std::sqrt(20.0);
    QTest::newRow("neutral keeps") << QList<quint32>{255, 255} << 0.5
                                   << std::tanh(1.0) / std::sqrt(2.0);
}

void TestEffects::distortion()
{
    QFETCH(QList<quint32>, row);
    QFETCH(double, x);
    QFETCH(double, expected);

    DistortionProcessor d;
    applyRow(d, row, 1);
    const auto out = run(d, constant(8, x));
    // Checked on the last of eight samples of the constant, to 1e-12.
    QVERIFY2(std::fabs(out[7] - expected) < 1e-12, qPrintable(QString::number(out[7], 'g', 17)));
}

void TestEffects::tremolo_data()
{
    QTest::addColumn<QList<quint32>>("row");
    QTest::addColumn<double>("firstGain");
    QTest::addColumn<double>("minGain");
    QTest::addColumn<double>("maxGain");
    QTest::addColumn<int>("period");

    // Rate 254 is 20 Hz (2205 samples), 0 is 0.1 Hz, construction is 4 Hz at depth 0.5.
    QTest::newRow("construction") << QList<quint32>{} << 0.75 << 0.5 << 1.0 << 11025;
    QTest::newRow("depth 0 is clean") << QList<quint32>{254, 0} << 1.0 << 1.0 << 1.0 << 2205;
    QTest::newRow("full depth touches 0") << QList<quint32>{254, 254} << 0.5 << 0.0 << 1.0 << 2205;
    // Rate 0 is 0.1 Hz, one cycle in 441000 samples, so this row runs ten seconds of input.
    QTest::newRow("slowest") << QList<quint32>{0, 254} << 0.5 << 0.0 << 1.0 << 441000;
}

void TestEffects::tremolo()
{
    QFETCH(QList<quint32>, row);
    QFETCH(double, firstGain);
    QFETCH(double, minGain);
    QFETCH(double, maxGain);
    QFETCH(int, period);

    TremoloProcessor t;
    applyRow(t, row, 1);
    // period + 1 samples of unit input make each output sample the LFO gain and put out[period]
    // exactly one cycle after out[0].
    const auto out = runBlocks(t, constant(size_t(period) + 1, 1.0), 1024);
    QVERIFY(std::fabs(out[0] - firstGain) < 1e-12);
    const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
    QVERIFY2(std::fabs(*lo - minGain) < 1e-6, qPrintable(QString::number(*lo)));
    QVERIFY2(std::fabs(*hi - maxGain) < 1e-6, qPrintable(QString::number(*hi)));
    // One LFO cycle later the gain is back where it started.
    QVERIFY(std::fabs(out[size_t(period)] - out[0]) < 1e-6);

    t.reset();
    // reset returns the LFO to its starting phase, so the next sample again gives firstGain.
    QVERIFY(std::fabs(run(t, constant(1, 1.0))[0] - firstGain) < 1e-12);
}

void TestEffects::delayLengths_data()
{
    QTest::addColumn<quint32>("time");
    QTest::addColumn<int>("length");
    // Time maps to 1 + 1999·w/65534 ms and then to whole samples. 1 ms is 44.1 samples, giving 44.
    QTest::newRow("1 ms") << 0u << 44;
    QTest::newRow("2000 ms") << 65534u << 88200;
    // 13107 gives 400.8 ms × 44.1 ≈ 17675.3, so 17675 samples. Construction uses 17640 (400 ms).
    QTest::newRow("schema default, 400.8 ms") << 13107u << 17675;
    // Only the low 16 bits are used, so 0x3FFFE reads as 65534.
    QTest::newRow("high bits ignored") << (0x30000u | 65534u) << 88200;
}

void TestEffects::delayLengths()
{
    QFETCH(quint32, time);
    QFETCH(int, length);

    DelayProcessor d;
    QCOMPARE(d.line.length, 17640);
    // Row order is dry, wet, feedback, time.
    applyRow(d, {0, 65534, 0, time}, 1); // wet only, no feedback
    QCOMPARE(d.line.length, length);
    const auto out = runBlocks(d, impulse(size_t(length) + 10), 1024);
    // Wet 1.0 and feedback 0: the impulse comes back once, exactly `length` samples later.
    for (size_t n = 0; n < out.size(); ++n)
        QCOMPARE(out[n], n == size_t(length) ? 1.0 : 0.0);
}

void TestEffects::delayEchoes()
{
    DelayProcessor d;
    // Dry 1, wet 0.5, feedback 0.99, 1 ms.
    applyRow(d, {65534, 32767, 65534, 0}, 1);
    // Feedback 65534 gives 0.99, and the input share is 1 − feedback.
    QVERIFY(qFuzzyCompare(d.line.feedback, 0.99));
    QVERIFY(qFuzzyCompare(d.line.inputMix, 0.01));
    const auto out = run(d, impulse(44 * 6));
    QCOMPARE(out[0], 1.0);
    // The first echo carries feedback * dry + (1 - feedback) of the input; each further one
    // is scaled by feedback * wet, so the repeats shrink.
    const double wet = 32767.0 / 65534.0;
    double echo = wet * (0.99 * 1.0 + 0.01);
    for (int k = 1; k < 6; ++k) {
        QVERIFY2(std::fabs(out[size_t(44 * k)] - echo) < 1e-12, qPrintable(QString::number(k)));
        // The sample just before each echo must be silent, so nothing leaks between repeats.
        QCOMPARE(out[size_t(44 * k) - 1], 0.0);
        echo *= 0.99 * wet;
    }

    // Construction values: 17640 samples, dry 1, wet 0.5, feedback 0.1.
    DelayProcessor fresh;
    const auto first = runBlocks(fresh, impulse(17641), 1024);
    // Wet 0.5 scales the first echo of feedback 0.1 plus input share 0.9, giving 0.5.
    QCOMPARE(first[17640], 0.5 * (0.1 + 0.9));
}

void TestEffects::delayTimeChangeClears()
{
    DelayProcessor d;
    applyRow(d, {0, 65534, 0, 0}, 1);
    run(d, impulse(10));
    // The same time again keeps the line: the echo still arrives.
    applyRow(d, {65535, 65535, 65535, 0}, 2);
    auto out = run(d, silence(64));
    // The impulse was sample 0 of a 10-sample run, so its 44-sample echo lands at index 34 of this
    // run.
    QCOMPARE(out[34], 1.0); // 44 samples after the impulse
    run(d, impulse(10));
    // A different time clears it.
    applyRow(d, {65535, 65535, 65535, 100}, 3);
    out = run(d, silence(200));
    QCOMPARE(*std::max_element(out.begin(), out.end()), 0.0);
    // Shrinking and growing again never shows stale samples.
    run(d, constant(300, 1.0));
    // Shrinking to 44 samples after filling the line with ones, then growing back, must not expose
    // the old ones.
    applyRow(d, {65535, 65535, 65535, 0}, 4);
    applyRow(d, {65535, 65535, 65535, 100}, 5);
    out = run(d, silence(200));
    QCOMPARE(*std::max_element(out.begin(), out.end()), 0.0);

    run(d, impulse(10));
    d.reset();
    out = run(d, silence(200));
    QCOMPARE(*std::max_element(out.begin(), out.end()), 0.0);
}

void TestEffects::averageSignal()
{
    AverageProcessor a;
    // A unit impulse becomes 100 samples of 0.01.
    auto out = runBlocks(a, impulse(300), 64);
    for (size_t n = 0; n < out.size(); ++n)
        QCOMPARE(out[n], n < 100 ? 0.01 : 0.0);

    // A constant passes unchanged once the window is full.
    a.reset();
    out = runBlocks(a, constant(300, 0.5), 128);
    // Halfway through filling, 50 of 100 slots hold 0.5, giving 0.25.
    QCOMPARE(out[49], 0.25);
    for (size_t n = 99; n < out.size(); ++n)
        QCOMPARE(out[n], 0.5);

    // Rows and gains do not enter the computation.
    a.reset();
    // Setting Size to 10 and Dry Gain to 0 through node values changes nothing: the impulse still
    // averages over 100 samples.
    a.setNodeValue(2, 10);
    a.setNodeValue(0, 0);
    out = run(a, impulse(4));
    QCOMPARE(out[3], 0.01);
}

void TestEffects::averageStateLoad_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("window");

    // The payload holds the dry gain, the wet gain and the window size. Sizes above 100 resize the
    // window; smaller or negative sizes keep 100.
    QTest::newRow("larger grows") << qint64(1000) << 1000;
    QTest::newRow("smaller keeps 100") << qint64(50) << 100;
    QTest::newRow("negative keeps 100") << qint64(-5) << 100;
    // Sizes beyond maximumWindow are clamped, with a warning the test expects.
    QTest::newRow("huge is bounded") << (qint64(1) << 40) << int(AverageProcessor::maximumWindow);
}

void TestEffects::averageStateLoad()
{
    QFETCH(qint64, size);
    QFETCH(int, window);

    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << 0.25 << 0.75 << size;
    }
    QCOMPARE(bytes.size(), 24);
    AverageProcessor a;
    if (size > AverageProcessor::maximumWindow)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("window of .* samples limited"));
    loadState(a, bytes);
    QCOMPARE(a.dryGain, 0.25);
    QCOMPARE(a.wetGain, 0.75);
    QCOMPARE(int(a.window.size()), window);

    // The averaging length follows the window.
    const auto out = run(a, impulse(size_t(window) + 1));
    // An impulse through a window of n samples gives 1/n and is gone after n samples.
    QCOMPARE(out[0], 1.0 / window);
    QCOMPARE(out[size_t(window)], 0.0);

    // What is saved reloads to the same state; a truncated payload changes nothing.
    AverageProcessor copy;
    loadState(copy, saveState(a));
    QCOMPARE(copy.window.size(), a.window.size());
    QCOMPARE(copy.wetGain, 0.75);
    AverageProcessor untouched;
    QTest::ignoreMessage(QtWarningMsg, "AverageProcessor::load: truncated state, skipping...");
    // 20 bytes hold both gains but not the 8-byte size, so the whole load is skipped and the
    // defaults remain.
    loadState(untouched, bytes.left(20));
    QCOMPARE(untouched.window.size(), size_t(100));
    QCOMPARE(untouched.dryGain, 0.0);
}

void TestEffects::recursionPassesAndKeepsGains()
{
    RecursionProcessor r;
    const auto input = sine(1000, 123.0, 0.9);
    const auto out = run(r, input);
    // memcmp demands bit-identical output, not merely equal values.
    QVERIFY(std::memcmp(out.data(), input.data(), input.size() * sizeof(double)) == 0);

    // 0.25 and −1.5 are exact in float and in double, so the round trip can be compared exactly.
    r.dryGain = 0.25f;
    r.wetGain = -1.5f;
    const QByteArray bytes = saveState(r);
    // Each float goes out as an 8-byte big-endian double.
    QByteArray expected;
    {
        QDataStream out(&expected, QIODevice::WriteOnly);
        out << 0.25 << -1.5;
    }
    QCOMPARE(bytes, expected);
    RecursionProcessor loaded;
    loadState(loaded, bytes);
    QCOMPARE(loaded.dryGain, 0.25f);
    QCOMPARE(loaded.wetGain, -1.5f);
    QTest::ignoreMessage(QtWarningMsg, "RecursionProcessor::load: truncated state, skipping...");
    // 12 bytes cannot hold two 8-byte doubles, so the load is skipped and the earlier gains stay.
    loadState(loaded, bytes.left(12));
    QCOMPARE(loaded.wetGain, -1.5f);
}

VANTOR_TEST_GUILESS_MAIN(TestEffects)
#include "tst_effects.moc"
