/*
 * Checks the Osc, Saw, Noise and TB-303 sources through the harness. The tests cover schemas and
 * factory registration, repeated serials and empty saved state, then each voice's pitch, wave
 * shape, band limiting, level steps, note-off and extreme notes, and finally the TB-303's
 * envelopes, glide and settings. Measurements use 44100 Hz unless a test sets another rate. Pitch
 * comes from interpolated upward zero crossings, harmonics from amplitudeAt, and clicks from the
 * largest sample-to-sample step. ReferenceVoice recomputes the TB-303 voice plainly, sample by
 * sample, so Tb303's output can be compared with it bit for bit.
 */
#include "common/TestMain.h"
#include "ProcessorHarness.h"

#include "tracker/engine/processors/NoiseProcessor.h"
#include "tracker/engine/processors/OscProcessor.h"
#include "tracker/engine/processors/ProcessorFactory.h"
#include "tracker/engine/processors/SawProcessor.h"
#include "tracker/engine/processors/TB303Processor.h"

#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace harness;

namespace {

// Returns a Maker that builds a fresh processor of type T on each call, so data rows can carry a
// processor type.
template <typename T>
Maker maker()
{
    return [] { return std::make_shared<T>(); };
}

// Counts steps from a negative sample to a non-negative one in [from, to); starting at from + 1
// keeps s[n - 1] inside the range.
int upwardCrossings(const std::vector<double> &s, size_t from, size_t to)
{
    int count = 0;
    for (size_t n = from + 1; n < to; ++n)
        if (s[n - 1] < 0.0 && s[n] >= 0.0)
            ++count;
    return count;
}

bool allFinite(const std::vector<double> &s)
{
    return std::all_of(s.begin(), s.end(), [](double v) { return std::isfinite(v); });
}

// The bass voice computed exactly as described: both coefficient computations on every
// sample and phases wrapped by repeated subtraction. Used to check the cached voice.
struct ReferenceVoice {
    // tick overwrites the filter's q and frequency every sample before using them, so only the
    // filter type and its running state carry over from construction.
    explicit ReferenceVoice(double rate) : sr(rate), filter(rate, Biquad::LowPass, 440.0 / rate, 4.0, 0.0) {}

    // A time of -1 marks an idle line, which returns its end value; noteOn starts a line by
    // setting its time to 0. Otherwise the line interpolates from start at time 0 to end at
    // duration, advances one sample period, and goes idle once time passes duration plus one
    // period. The !(time > -1.0) test also treats NaN as idle.
    static double line(double &time, double start, double end, double duration, double sr)
    {
        if (!(time > -1.0))
            return end;
        const double out = ((duration - time) * start + time * end) / duration;
        time += 1.0 / sr;
        if (time > duration + 1.0 / sr)
            time = -1.0;
        return out;
    }
    // The first call jumps straight to the target, so a voice does not glide in from 0. After
    // that, each sample closes 1/(sr × time) of the gap, e.g. 1/220.5 for 5 ms at 44100 Hz. A time
    // of 0 or less jumps at once.
    static void lag(bool &started, double &value, double target, double time, double sr)
    {
        if (!started) {
            value = target;
            started = true;
        }
        if (time > 0.0)
            value += (target - value) / (sr * time);
        else
            value = target;
    }

    // Works in a fixed order: envelopes, then note glide, then pitch as 440 × 2^((note − 69)/12),
    // then smoothed settings, then filter, then oscillator.
    double tick()
    {
        const double d = line(decayTime, 1.0, 0.0, decayDuration, sr);
        const double a = line(attackTime, 0.0, 1.0, 0.01, sr);
        lag(noteStarted, note, noteTarget, glideTime, sr);
        const double f = 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
        lag(cStarted, c, cutoff, 0.005, sr);
        lag(rStarted, r, resonance, 0.005, sr);
        lag(eStarted, e, envMod, 0.005, sr);
        filter.q = r;
        filter.computeCoefficients();
        // Cutoff in Hz is envMod × decay × attack × cutoff × pitch × accent + 20, divided by the
        // rate. With every factor 1, cutoff 8 and note 45 (110 Hz), that is (8 × 110 + 20)/44100 =
        // 900/44100 ≈ 0.0204.
        filter.frequency = (e * d * a * c * f * accentGain + 20.0) / sr;
        filter.computeCoefficients();
        double x;
        // The output is read before the wrap, so the saw can exceed 1: phase 0.99 plus 0.02 gives
        // x = 1.02, and only then does the phase wrap to 0.01.
        if (waveform) {
            pulsePhase += f / sr;
            x = pulsePhase < 0.5 ? 1.0 : -1.0;
            while (pulsePhase > 1.0)
                pulsePhase -= 1.0;
        } else {
            sawPhase += f / sr;
            x = 2.0 * sawPhase - 1.0;
            while (sawPhase > 1.0)
                sawPhase -= 1.0;
        }
        // Both envelopes and the accent scale the wave before filtering; tanh(4 × ...) keeps the
        // output inside (−1, 1).
        x *= d * a * accentGain;
        return std::tanh(4.0 * filter.process(x));
    }

    double sr;
    Biquad filter;
    // Line times start at -1 (idle) and the lags start unstarted. Cutoff 8, resonance 4 and envMod
    // 1 match what tb303Settings expects from a newly built TB303Processor.
    double decayTime = -1.0, decayDuration = 0.3, attackTime = -1.0;
    bool noteStarted = false, cStarted = false, rStarted = false, eStarted = false;
    double note = 0.0, c = 0.0, r = 0.0, e = 0.0;
    double noteTarget = 0.0, glideTime = 0.01, accentGain = 1.0;
    double cutoff = 8.0, resonance = 4.0, envMod = 1.0;
    bool waveform = false;
    double sawPhase = 0.0, pulsePhase = 0.0;
};

// Short names for the value types used in the schema tables.
const ValueType B = ValueType::Byte;
const ValueType N = ValueType::MidiNote;
const ValueType S = ValueType::Switch;

} // namespace

// QtTest runs these slots in declaration order, and each x_data slot supplies the rows for slot x.
class TestSynths : public QObject {
    Q_OBJECT
private slots:
    void schema_data();
    void schema();
    void factoryRegistration_data();
    void factoryRegistration();
    void repeatedSerialIgnored_data();
    void repeatedSerialIgnored();
    void nothingSaved_data();
    void nothingSaved();

    void oscSilentUntilNote();
    void oscPitch_data();
    void oscPitch();
    void oscShapes_data();
    void oscShapes();
    void oscBandLimited_data();
    void oscBandLimited();
    void oscLevelStepsDoNotClick_data();
    void oscLevelStepsDoNotClick();
    void oscNoteOffReachesSilence();
    void oscRowsAndLanes();
    void oscExtremeNotes_data();
    void oscExtremeNotes();
    void oscFollowsSampleRate();
    void tb303Volume_data();
    void tb303Volume();
    void sawPitch_data();
    void sawPitch();
    void sawLevelAndNoteOff();
    void sawExtremeNotes_data();
    void sawExtremeNotes();
    void noiseGateAndLevel();
    void tb303SilentUntilNote();
    void tb303NoteEnvelope_data();
    void tb303NoteEnvelope();
    void tb303Glide_data();
    void tb303Glide();
    void tb303Settings_data();
    void tb303Settings();
    void tb303NoteOffBurst();
    void tb303MatchesPlainComputation();
    void unitWraps_data();
    void unitWraps();
};

// Each Param gives the name and value type, then its numeric limits and defaults, then the
// description and optional flags.
void TestSynths::schema_data()
{
    QTest::addColumn<Maker>("make");
    QTest::addColumn<QList<Param>>("expected");

    QTest::newRow("Osc") << maker<OscProcessor>() << QList<Param>{
        {"Shape", B, 0, 3, 4, 0, "Oscillator wave shape"},
        {"Note", N, 0, 255, 255, 255, "Oscillator frequency", true},
        {"Volume", B, 0, 255, 255, 128, "Amplitude of signal", true}};
    QTest::newRow("Saw") << maker<SawProcessor>() << QList<Param>{
        {"Note", N, 0, 255, 255, 255, "Oscillator frequency"},
        {"Volume", B, 0, 255, 255, 128, "Amplitude of signal"}};
    QTest::newRow("Noise") << maker<NoiseProcessor>() << QList<Param>{
        {"Note", N, 0, 253, 255, 255, "Trigger (any note=on, off=off)"},
        {"Volume", B, 0, 254, 255, 128, "Output volume"}};
    QTest::newRow("TB-303") << maker<TB303Processor>() << QList<Param>{
        {"Note", N, 0, 255, 255, 255, "Oscillator frequency"},
        {"Volume", B, 0, 255, 255, 128, "Amplitude of signal"},
        {"Accent", S, 0, 1, 2, 0, "Emphasis on this note", false, true},
        {"Slide", S, 0, 1, 2, 0, "Slide this note", false, true},
        {"Waveform", S, 0, 1, 2, 0, "Saw or Pulse"},
        {"Cutoff", B, 0, 255, 255, 96, "Filter cutoff frequency"},
        {"Resonance", B, 0, 255, 255, 46, "Filter resonance (Q)"},
        {"EnvMod", B, 0, 255, 255, 255, "Filter envelope modulation"}};
}

void TestSynths::schema()
{
    QFETCH(Maker, make);
    QFETCH(QList<Param>, expected);
    verifySchema(make()->schema(), expected);
}

// Every synth must be a user-visible, user-creatable source: audio out, no audio in, and not
// intrinsic to the song or to a track.
void TestSynths::factoryRegistration_data()
{
    QTest::addColumn<QString>("typeID");
    for (const char *id : {"Noise", "Osc", "Saw", "TB-303"})
        QTest::newRow(id) << QString::fromLatin1(id);
}

void TestSynths::factoryRegistration()
{
    QFETCH(QString, typeID);
    const auto p = ProcessorFactory::instance().create(typeID);
    QVERIFY(p);
    const ProcessorCharacter &c = p->character();
    QCOMPARE(c.typeID, typeID);
    QVERIFY(!c.takesAudioInput);
    QVERIFY(c.givesAudioOutput);
    QVERIFY(c.userCreatable);
    QVERIFY(c.userVisible);
    QVERIFY(!c.intrinsicToSong);
    QVERIFY(!c.intrinsicTrack);
}

void TestSynths::repeatedSerialIgnored_data()
{
    QTest::addColumn<Maker>("make");
    QTest::addColumn<QList<quint32>>("first");
    QTest::addColumn<QList<quint32>>("second");

    QTest::newRow("Saw") << maker<SawProcessor>() << QList<quint32>{60, 200} << QList<quint32>{254, 50};
    QTest::newRow("Noise") << maker<NoiseProcessor>() << QList<quint32>{60, 254} << QList<quint32>{254, 10};
    QTest::newRow("TB-303") << maker<TB303Processor>() << QList<quint32>{40, 255, 1, 0, 0, 200, 10, 255}
                            << QList<quint32>{70, 255, 0, 1, 1, 10, 200, 0};
}

// Both instances get the first row with serial 3. tested also gets a different row with the same
// serial, which must be ignored, so 4096 frames from each must match.
void TestSynths::repeatedSerialIgnored()
{
    QFETCH(Maker, make);
    QFETCH(QList<quint32>, first);
    QFETCH(QList<quint32>, second);

    const auto tested = make();
    const auto reference = make();
    applyRow(*tested, first, 3);
    applyRow(*reference, first, 3);
    applyRow(*tested, second, 3);
    QCOMPARE(runBlocks(*tested, silence(4096), 1024), runBlocks(*reference, silence(4096), 1024));

    // The first node-value update after construction (serial -2) is applied.
    const auto updated = make();
    const auto plain = make();
    // Node 0 is Note for each of these synths, so 64 starts a note and the output must differ from
    // that of the untouched twin.
    updated->setNodeValue(0, 64);
    QVERIFY(runBlocks(*updated, silence(2048), 1024) != runBlocks(*plain, silence(2048), 1024));
}

void TestSynths::nothingSaved_data()
{
    QTest::addColumn<Maker>("make");
    QTest::newRow("Osc") << maker<OscProcessor>();
    QTest::newRow("Saw") << maker<SawProcessor>();
    QTest::newRow("Noise") << maker<NoiseProcessor>();
    QTest::newRow("TB-303") << maker<TB303Processor>();
}

// p and twin share the same row and the same 100 rendered frames. Only p is reset, so equal
// outputs afterwards show the reset changed nothing audible.
void TestSynths::nothingSaved()
{
    QFETCH(Maker, make);
    const auto p = make();
    applyRow(*p, {60, 100}, 1);
    QVERIFY(saveState(*p).isEmpty());
    // A reset leaves the generators' state alone.
    run(*p, silence(100));
    const auto twin = make();
    applyRow(*twin, {60, 100}, 1);
    run(*twin, silence(100));
    p->reset();
    QCOMPARE(run(*p, silence(256)), run(*twin, silence(256)));
}

namespace {

// Frequency from the upward zero crossings in [from, to), each placed by linear interpolation.
double crossingFrequency(const std::vector<double> &s, size_t from, size_t to, double rate = 44100.0)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t n = from + 1; n < to; ++n) {
        if (s[n - 1] < 0.0 && s[n] >= 0.0) {
            // The crossing lies at n − 1 plus the fraction s[n−1]/(s[n−1] − s[n]); for example,
            // −0.2 followed by 0.6 puts it a quarter of the way to n.
            const double at = double(n - 1) + s[n - 1] / (s[n - 1] - s[n]);
            if (first < 0.0)
                first = at;
            last = at;
            ++count;
        }
    }
    // count crossings span count − 1 periods, so 441 crossings that are 44100 frames apart give
    // 440 Hz; fewer than two crossings return 0.
    return count > 1 ? (count - 1) * rate / (last - first) : 0.0;
}

// Largest absolute difference between neighbouring samples in [from, to); n starts at 1 at least,
// so s[n − 1] exists.
double largestStep(const std::vector<double> &s, size_t from, size_t to)
{
    double largest = 0.0;
    for (size_t n = std::max<size_t>(from, 1); n < to; ++n)
        largest = std::max(largest, std::fabs(s[n] - s[n - 1]));
    return largest;
}

// One oscillator voice: Shape, then Note and Volume.
std::vector<double> playOsc(quint32 shape, quint32 note, quint32 volume, size_t frames)
{
    // Marks the oscillator's debug message as expected, so QtTest does not print it.
    QTest::ignoreMessage(QtDebugMsg, "OSC NODE VOICE");
    OscProcessor osc;
    applyRow(osc, {shape, note, volume}, 1);
    return runBlocks(osc, silence(frames), 1024);
}

// Share of the signal's power in [from, to) that lies off the harmonics of f0 below half the
// rate. With a window of whole seconds and f0 in whole hertz, every harmonic and every folded
// one falls on its own bin.
double offHarmonicShare(const std::vector<double> &s, double f0, size_t from, size_t to)
{
    double total = 0.0;
    for (size_t n = from; n < to; ++n)
        total += s[n] * s[n];
    total /= double(to - from);
    double harmonic = 0.0;
    for (int k = 1; k * f0 < 22050.0; ++k) {
        const double a = amplitudeAt(s, k * f0, from, to);
        harmonic += a * a / 2.0;
    }
    return (total - harmonic) / total;
}

} // namespace

// A new oscillator has one voice and stays silent. waveformCode maps each shape constant to its
// code and maps the unknown "square" to 0.
void TestSynths::oscSilentUntilNote()
{
    QTest::ignoreMessage(QtDebugMsg, "OSC NODE VOICE");
    OscProcessor osc;
    QCOMPARE(osc.voices.size(), 1);
    QCOMPARE(OscProcessor::waveformCode(OscProcessor::sine), int(OscProcessor::Sine));
    QCOMPARE(OscProcessor::waveformCode(OscProcessor::saw), int(OscProcessor::Saw));
    QCOMPARE(OscProcessor::waveformCode(OscProcessor::pulse), int(OscProcessor::Pulse));
    QCOMPARE(OscProcessor::waveformCode(OscProcessor::triangle), int(OscProcessor::Triangle));
    QCOMPARE(OscProcessor::waveformCode(QStringLiteral("square")), 0);
    QCOMPARE(runBlocks(osc, silence(4096), 1024), silence(4096));
    // Shape and Volume alone play nothing; neither does a note at Volume 0.
    applyRow(osc, {2, 255, 200}, 1);
    // setNodeValue(0, 1) changes Shape alone. Note stays at the row's neutral 255, so no voice
    // starts.
    osc.setNodeValue(0, 1);
    QCOMPARE(run(osc, silence(1024)), silence(1024));
    applyRow(osc, {255, 69, 0}, 2);
    QCOMPARE(run(osc, silence(1024)), silence(1024));
}

// The frequencies follow 440 × 2^((note − 69)/12): note 33 is three octaves below 69, giving 55
// Hz, and note 93 is two octaves above, giving 1760 Hz.
void TestSynths::oscPitch_data()
{
    QTest::addColumn<quint32>("shape");
    QTest::addColumn<quint32>("note");
    QTest::addColumn<double>("hz");
    const char *shapes[] = {"sine", "saw", "pulse", "triangle"};
    const std::pair<quint32, double> notes[] = {{33, 55.0}, {57, 220.0}, {69, 440.0}, {93, 1760.0}};
    for (quint32 shape = 0; shape < 4; ++shape)
        for (const auto &[note, hz] : notes)
            QTest::addRow("%s note %u", shapes[shape], note) << shape << note << hz;
}

// Two seconds at volume 200. The first 2205 frames (50 ms) are skipped, and the measured pitch
// must be within 0.1 %.
void TestSynths::oscPitch()
{
    QFETCH(quint32, shape);
    QFETCH(quint32, note);
    QFETCH(double, hz);
    const auto out = playOsc(shape, note, 200, 2 * 44100);
    const double measured = crossingFrequency(out, 2205, out.size());
    QVERIFY2(std::fabs(measured / hz - 1.0) < 0.001, qPrintable(QString::number(measured)));
}

void TestSynths::oscShapes_data()
{
    // Harmonic k's amplitude relative to the fundamental, for k = 2 ... 7, and the
    // fundamental's amplitude for a level of 1.
    QTest::addColumn<quint32>("shape");
    QTest::addColumn<QList<double>>("harmonics");
    QTest::addColumn<double>("fundamental");
    // These are the Fourier series of an ideal saw (all k at 1/k, fundamental 2/π), square (odd k
    // at 1/k, fundamental 4/π) and triangle (odd k at 1/k², fundamental 8/π²).
    const double pi = std::numbers::pi;
    QList<double> saw, square, triangle;
    for (int k = 2; k <= 7; ++k) {
        saw << 1.0 / k;
        square << (k % 2 ? 1.0 / k : 0.0);
        triangle << (k % 2 ? 1.0 / (k * k) : 0.0);
    }
    QTest::newRow("sine") << 0u << QList<double>(6, 0.0) << 1.0;
    QTest::newRow("saw") << 1u << saw << 2.0 / pi;
    QTest::newRow("pulse") << 2u << square << 4.0 / pi;
    QTest::newRow("triangle") << 3u << triangle << 8.0 / (pi * pi);
}

void TestSynths::oscShapes()
{
    QFETCH(quint32, shape);
    QFETCH(QList<double>, harmonics);
    QFETCH(double, fundamental);

    // 220 Hz over one whole second: every harmonic on its own bin.
    const quint32 volume = 204; // 0.8
    const auto out = playOsc(shape, 57, volume, 2 * 44100);
    // Starting the measurement at 1 s skips the onset. The saw, for instance, must give h1 = 0.8 ×
    // 2/π ≈ 0.509, within 1 %.
    const size_t from = 44100, to = 2 * 44100;
    const double h1 = amplitudeAt(out, 220.0, from, to);
    QVERIFY2(std::fabs(h1 / (fundamental * volume / 255.0) - 1.0) < 0.01, qPrintable(QString::number(h1)));
    double distortion = 0.0;
    for (int k = 2; k <= 7; ++k) {
        const double ratio = amplitudeAt(out, 220.0 * k, from, to) / h1;
        const double want = harmonics[k - 2];
        distortion += ratio * ratio;
        // Present harmonics within 2 % of the ideal series, absent ones below 0.1 %.
        if (want > 0.0)
            QVERIFY2(std::fabs(ratio / want - 1.0) < 0.02, qPrintable(QStringLiteral("harmonic %1: %2").arg(k).arg(ratio)));
        else
            QVERIFY2(ratio < 1e-3, qPrintable(QStringLiteral("harmonic %1: %2").arg(k).arg(ratio)));
    }
    // A sine must also keep the root-sum-square of its harmonics 2 to 7 below 1e-4 of its
    // fundamental.
    if (shape == 0)
        QVERIFY2(std::sqrt(distortion) < 1e-4, qPrintable(QString::number(std::sqrt(distortion))));
}

void TestSynths::oscBandLimited_data()
{
    QTest::addColumn<quint32>("shape");
    QTest::newRow("saw") << 1u;
    QTest::newRow("pulse") << 2u;
}

void TestSynths::oscBandLimited()
{
    // At 3520 Hz the naive wave folds a tenth of its power back below half the rate; the
    // oscillator must fold far less (aliases an audible 10 dB quieter at the least).
    QFETCH(quint32, shape);
    // Note 105 is three octaves above A4, which is 3520 Hz. The naive wave below is built with the
    // same phase steps and measured over the same second.
    const auto out = playOsc(shape, 105, 255 - 1, 2 * 44100);
    std::vector<double> naive(out.size());
    double phase = 0.0;
    for (double &v : naive) {
        v = shape == 1 ? 2.0 * phase - 1.0 : (phase < 0.5 ? 1.0 : -1.0);
        phase += 3520.0 / 44100.0;
        if (phase >= 1.0)
            phase -= 1.0;
    }
    const double ours = offHarmonicShare(out, 3520.0, 44100, out.size());
    const double plain = offHarmonicShare(naive, 3520.0, 44100, naive.size());
    // The naive wave must fold back more than 1 % of its power for the comparison to mean
    // anything.
    QVERIFY2(plain > 0.01, qPrintable(QString::number(plain)));
    QVERIFY2(ours < plain / 10.0, qPrintable(QStringLiteral("%1 against %2").arg(ours).arg(plain)));
}

void TestSynths::oscLevelStepsDoNotClick_data()
{
    // Shape 4 lies past the shape codes 0 to 3. A Note or Volume of 255 keeps the current value,
    // and 254 as Note is note off.
    QTest::addColumn<QList<quint32>>("step");
    QTest::newRow("volume up") << QList<quint32>{4, 255, 250};
    QTest::newRow("volume down") << QList<quint32>{4, 255, 10};
    QTest::newRow("note off") << QList<quint32>{4, 254, 255};
}

void TestSynths::oscLevelStepsDoNotClick()
{
    // A 440 Hz sine at volume 100 steps by one row. No sample may jump further than the
    // steady tone's own largest step at the louder of the two levels, plus a tenth.
    QFETCH(QList<quint32>, step);
    QTest::ignoreMessage(QtDebugMsg, "OSC NODE VOICE");
    OscProcessor osc;
    applyRow(osc, {0, 69, 100}, 1);
    // The row comes at a crest of the wave, where a hard step would jump furthest.
    auto out = runBlocks(osc, silence(44100 / 4 + 25), 1000);
    // The steady-tone step skips the first 4410 frames (0.1 s), so the onset is not counted.
    const double quiet = largestStep(out, 4410, out.size());
    applyRow(osc, step, 2);
    const auto after = runBlocks(osc, silence(44100 / 4), 1000);
    out.insert(out.end(), after.begin(), after.end());
    const double settled = largestStep(after, 4410, after.size());
    const double bound = 1.1 * std::max(quiet, settled);
    QVERIFY(bound > 0.0);
    QVERIFY2(largestStep(out, 0, out.size()) <= bound,
             qPrintable(QStringLiteral("%1 against %2").arg(largestStep(out, 0, out.size())).arg(bound)));
}

void TestSynths::oscNoteOffReachesSilence()
{
    QTest::ignoreMessage(QtDebugMsg, "OSC NODE VOICE");
    OscProcessor osc;
    applyRow(osc, {1, 60, 254}, 1);
    QVERIFY(rms(runBlocks(osc, silence(4096), 1024), 2048, 4096) > 0.3);
    applyRow(osc, {4, 254, 255}, 2);
    // A 5 ms smoother is far below -140 dB after 150 ms; from there on the output is silence.
    runBlocks(osc, silence(6615), 1024);
    // 6615 frames are 150 ms at 44100 Hz. The level must then be exactly 0.0, not merely small.
    QCOMPARE(osc.voices[0].level, 0.0);
    QCOMPARE(runBlocks(osc, silence(4096), 1024), silence(4096));
    // The next note sounds again at the kept volume.
    applyRow(osc, {4, 60, 255}, 3);
    QVERIFY(rms(runBlocks(osc, silence(4096), 1024), 2048, 4096) > 0.3);
}

void TestSynths::oscRowsAndLanes()
{
    QTest::ignoreMessage(QtDebugMsg, "OSC NODE VOICE");
    OscProcessor osc;
    // Two lanes: 220 Hz at volume 0.4 and 440 Hz at volume 0.8, summed.
    applyRow(osc, {0, 57, 102, 69, 204}, 1);
    QCOMPARE(osc.voices.size(), 2);
    auto out = runBlocks(osc, silence(2 * 44100), 1024);
    QVERIFY(std::fabs(amplitudeAt(out, 220.0, 44100, out.size()) - 0.4) < 1e-3);
    QVERIFY(std::fabs(amplitudeAt(out, 440.0, 44100, out.size()) - 0.8) < 1e-3);

    // The same row again within the tick changes nothing; neutral values keep the notes.
    applyRow(osc, {2, 254, 254, 254, 254}, 1);
    applyRow(osc, {4, 255, 255, 255, 255}, 2);
    out = runBlocks(osc, silence(44100), 1024);
    // The tone is steady by now, so this measurement can start at frame 0.
    QVERIFY(std::fabs(amplitudeAt(out, 220.0, 0, out.size()) - 0.4) < 1e-3);
    QCOMPARE(osc.voices[1].waveform, int(OscProcessor::Sine));

    // Shape reaches every voice; a value above the range leaves it.
    applyRow(osc, {2, 255, 255, 255, 255}, 3);
    QCOMPARE(osc.voices[0].waveform, int(OscProcessor::Pulse));
    QCOMPARE(osc.voices[1].waveform, int(OscProcessor::Pulse));
    applyRow(osc, {9, 255, 255}, 4);
    QCOMPARE(osc.shape, int(OscProcessor::Pulse));
}

void TestSynths::oscExtremeNotes_data()
{
    QTest::addColumn<quint32>("note");
    QTest::addColumn<bool>("heard");
    // Note 134 is 440 × 2^(65/12) ≈ 18.8 kHz, still below 22050 Hz.
    QTest::newRow("lowest note") << 0u << true;
    QTest::newRow("18.8 kHz") << 134u << true;
    QTest::newRow("highest note") << 253u << false;
    QTest::newRow("out of range") << 100000u << false;
}

void TestSynths::oscExtremeNotes()
{
    // Every note gives a finite signal within the volume; notes that would pass half the
    // sample rate are silent instead of folding back.
    QFETCH(quint32, note);
    QFETCH(bool, heard);
    for (quint32 shape = 0; shape < 4; ++shape) {
        const auto out = playOsc(shape, note, 254, 44100);
        QVERIFY(allFinite(out));
        QVERIFY(std::all_of(out.begin(), out.end(), [](double v) { return std::fabs(v) <= 1.2; }));
        // Whether a note is heard is judged on the second half second only.
        QCOMPARE(rms(out, 22050, out.size()) > 0.01, heard);
    }
}

void TestSynths::oscFollowsSampleRate()
{
    QTest::ignoreMessage(QtDebugMsg, "OSC NODE VOICE");
    OscProcessor osc;
    applyRow(osc, {1, 69, 200}, 1);
    // The rate changes after the row. Pitch must follow it, measured at 48000 Hz after a 10 ms
    // skip.
    osc.setSampleRate(48000);
    const auto out = runBlocks(osc, silence(48000), 1024);
    const double measured = crossingFrequency(out, 480, out.size(), 48000.0);
    QVERIFY2(std::fabs(measured / 440.0 - 1.0) < 0.001, qPrintable(QString::number(measured)));
}

void TestSynths::tb303Volume_data()
{
    // The factor is volume divided by the default of 128: 64 gives 0.5 and 254 gives about 1.98,
    // while 255 keeps the default.
    QTest::addColumn<quint32>("volume");
    QTest::addColumn<double>("factor");
    QTest::newRow("default") << 128u << 1.0;
    QTest::newRow("neutral") << 255u << 1.0;
    QTest::newRow("half") << 64u << 0.5;
    QTest::newRow("loudest") << 254u << 254.0 / 128.0;
    QTest::newRow("silent") << 0u << 0.0;
}

void TestSynths::tb303Volume()
{
    // Volume scales the voice's own output once the 5 ms smoother has settled (100 ms on).
    QFETCH(quint32, volume);
    QFETCH(double, factor);
    TB303Processor bass, reference;
    applyRow(bass, {57, volume}, 1);
    // The reference's row has no Volume value, so it plays at the default level.
    applyRow(reference, {57}, 1);
    const auto out = runBlocks(bass, silence(8192), 1000);
    const auto want = runBlocks(reference, silence(8192), 1000);
    double loudest = 0.0;
    for (size_t n = 4410; n < out.size(); ++n) {
        QVERIFY2(std::fabs(out[n] - factor * want[n]) <= 1e-12, qPrintable(QString::number(n)));
        loudest = std::max(loudest, std::fabs(want[n]));
    }
    // Makes sure the comparison ran over sound rather than silence.
    QVERIFY(loudest > 0.1);
    // The default level is the voice's own, sample for sample from the start.
    if (factor == 1.0)
        QCOMPARE(out, want);
}

void TestSynths::sawPitch_data()
{
    QTest::addColumn<quint32>("note");
    QTest::addColumn<double>("hz");
    QTest::newRow("A4") << 69u << 440.0;
    QTest::newRow("A3") << 57u << 220.0;
    QTest::newRow("A5") << 81u << 880.0;
    // C4 is nine semitones below A4: 440 × 2^(−9/12) ≈ 261.6256 Hz.
    QTest::newRow("C4") << 60u << 261.6256;
    QTest::newRow("C2") << 36u << 65.4064;
}

void TestSynths::sawPitch()
{
    QFETCH(quint32, note);
    QFETCH(double, hz);

    SawProcessor saw;
    applyRow(saw, {note, 255}, 1);
    const auto out = runBlocks(saw, silence(4410 + 441), 1024);
    // One upward zero crossing per cycle while the seven detuned voices (-0.9 ... +0.9 Hz)
    // stay close in phase, as they do over the first 100 ms.
    const int crossings = upwardCrossings(out, 441, out.size());
    // Counting from frame 441 covers 4410 frames, or 0.1 s, so about hz / 10 crossings are
    // expected.
    QVERIFY2(std::abs(crossings - hz / 10.0) <= 1.5, qPrintable(QString::number(crossings)));
    const auto [lo, hi] = std::minmax_element(out.begin() + 441, out.end());
    QVERIFY(*hi <= 0.8 + 1e-9);
    QVERIFY(*lo >= -0.8 - 1e-9);
    QVERIFY(*hi - *lo > 1.2);
}

void TestSynths::sawLevelAndNoteOff()
{
    SawProcessor saw;
    // Before any note it is silent: a new node does not click.
    auto out = runBlocks(saw, silence(1024), 256);
    QCOMPARE(out, silence(1024));
    QCOMPARE(saw.level, 0.0);

    // Volume 254 reaches 254/255; Volume 255 then keeps it.
    applyRow(saw, {69, 254}, 1);
    run(saw, silence(1024));
    QCOMPARE(saw.level, 254.0 / 255.0);
    applyRow(saw, {255, 255}, 2);
    run(saw, silence(64));
    QCOMPARE(saw.level, 254.0 / 255.0);

    // Note off ramps to silence in 220.5 samples per unit, at the note's pitch; then the phases
    // stand still.
    const QList<double> sounding = saw.phases;
    applyRow(saw, {254, 255}, 3);
    out = run(saw, silence(512));
    QVERIFY(out[100] != 0.0);
    QCOMPARE(out[220], 0.0);
    {
        QList<double> phase = sounding;
        double level = 254.0 / 255.0;
        for (int i = 0; i < 220; ++i) {
            // Mirrors the voice step by step. The level falls by 200/44100 per frame, and seven
            // naive saws detuned by (k − 3) × 0.3 Hz around 440 Hz advance in radians, are
            // averaged and are scaled by the level. From 254/255 ≈ 0.996 the level hits 0 after
            // about 219.6 steps, so frame 220 is 0. Frames at level 0.0001 or less are not
            // checked.
            level = std::max(level - 200.0 / 44100.0, 0.0);
            double s = 0.0;
            for (int k = 0; k < 7; ++k) {
                phase[k] = std::fmod(((k - 3) * 0.3 + 440.0) * 2.0 * M_PI / 44100.0 + phase[k], 2.0 * M_PI);
                s += 2.0 * phase[k] / (2.0 * M_PI) - 1.0;
            }
            if (level > 0.0001)
                QVERIFY2(std::fabs(out[i] - s / 7.0 * level) < 1e-9, qPrintable(QString::number(i)));
        }
    }
    const QList<double> frozen = saw.phases;
    QCOMPARE(run(saw, silence(128)), silence(128));
    QCOMPARE(saw.phases, frozen);

    // A new note resumes from where the phases stood.
    applyRow(saw, {69, 255}, 4);
    out = run(saw, silence(1));
    // The new note's first frame uses a single level step of 200/44100, with phases one sample
    // past the frozen ones.
    const double step = 200.0 / 44100.0;
    double s = 0.0;
    for (int k = 0; k < 7; ++k) {
        const double p = std::fmod(((k - 3) * 0.3 + 440.0) * 2.0 * M_PI / 44100.0 + frozen[k], 2.0 * M_PI);
        s += 2.0 * p / (2.0 * M_PI) - 1.0;
    }
    QVERIFY(std::fabs(out[0] - s / 7.0 * step) < 1e-12);

    // Volume 0 fades out without a note-off.
    applyRow(saw, {255, 0}, 5);
    out = run(saw, silence(512));
    QCOMPARE(out.back(), 0.0);
}

void TestSynths::sawExtremeNotes_data()
{
    QTest::addColumn<quint32>("note");
    QTest::newRow("lowest note") << 0u;
    QTest::newRow("highest note") << 253u;
    QTest::newRow("out of range") << 100000u;
    QTest::newRow("all bits") << 0xFFFFFFFDu;
}

void TestSynths::sawExtremeNotes()
{
    // Every note value gives a finite, bounded signal (notes are held to 0...253, and the
    // distance from A4 is signed).
    QFETCH(quint32, note);
    SawProcessor saw;
    applyRow(saw, {note, 254}, 1);
    const auto out = runBlocks(saw, silence(8192), 1024);
    QVERIFY(allFinite(out));
    QVERIFY(std::all_of(out.begin(), out.end(), [](double v) { return std::fabs(v) <= 3.0; }));
    QVERIFY(rms(out, 4096, 8192) > 0.01);

    // The TB-303 gets the same note. Its pitch increment must stay finite and its note target must
    // be at most 253.
    TB303Processor bass;
    applyRow(bass, {note}, 1);
    const auto bassOut = runBlocks(bass, silence(8192), 1024);
    QVERIFY(allFinite(bassOut));
    QVERIFY(std::isfinite(bass.voice.saw.increment));
    QVERIFY(bass.voice.noteTarget <= 253.0);
}

void TestSynths::noiseGateAndLevel()
{
    // Without a note the noise is gated, giving exact silence.
    NoiseProcessor quiet;
    QCOMPARE(run(quiet, silence(256)), silence(256));

    NoiseProcessor noise;
    applyRow(noise, {60}, 1);
    const auto out = run(noise, silence(1024));
    // First value of the xorshift from 123456789 is 2714967881, -1579999415 when signed.
    QCOMPARE(out[0], -0.0033367100296343537);
    // The level reaches the volume of 0.5 on the 111th frame.
    QVERIFY(noise.level == 0.5);
    NoiseProcessor counting;
    applyRow(counting, {60}, 1);
    run(counting, silence(111));
    QCOMPARE(counting.level, 0.5);
    NoiseProcessor early;
    applyRow(early, {60}, 1);
    run(early, silence(110));
    QVERIFY(early.level < 0.5);

    // Full scale at 254; 255 leaves it; note off closes the gate.
    applyRow(noise, {255, 254}, 2);
    run(noise, silence(256));
    QCOMPARE(noise.level, 1.0);
    applyRow(noise, {255, 255}, 3);
    QCOMPARE(noise.volume, 1.0);
    applyRow(noise, {254}, 4);
    const auto closing = run(noise, silence(512));
    QVERIFY(closing[10] != 0.0);
    QCOMPARE(closing.back(), 0.0);

    // A new source repeats the same sequence.
    NoiseProcessor again;
    applyRow(again, {60}, 1);
    QCOMPARE(run(again, silence(1024)), out);
}

void TestSynths::tb303SilentUntilNote()
{
    TB303Processor bass;
    QCOMPARE(runBlocks(bass, silence(4096), 1024), silence(4096));
    // Note 255 is neutral, so these switch and setting values start no note.
    applyRow(bass, {255, 255, 1, 1, 1, 10, 10, 10}, 1);
    QCOMPARE(run(bass, silence(1024)), silence(1024));
}

void TestSynths::tb303NoteEnvelope_data()
{
    QTest::addColumn<bool>("accent");
    QTest::addColumn<double>("decaySeconds");
    QTest::newRow("plain") << false << 0.3;
    QTest::newRow("accented") << true << 0.18;
}

void TestSynths::tb303NoteEnvelope()
{
    QFETCH(bool, accent);
    QFETCH(double, decaySeconds);

    TB303Processor bass;
    applyRow(bass, {69, 255, accent ? 1u : 0u}, 1);
    // end is 13230 frames for 0.3 s. Rendering ten fewer frames keeps the decay line running for
    // the checks below.
    const size_t end = size_t(decaySeconds * 44100.0);
    auto out = runBlocks(bass, silence(end - 10), 1024);
    QVERIFY(!bass.voice.decay.idle());
    QCOMPARE(bass.voice.decay.duration, decaySeconds);
    QCOMPARE(bass.voice.accentGain, accent ? 1.5 : 1.0);
    // Note 69 gives 440 Hz, which is an increment of 440/44100 per sample.
    QVERIFY(std::fabs(bass.voice.saw.increment - 440.0 / 44100.0) < 1e-12);
    QVERIFY(rms(out, 0, end / 3) > 0.2);
    // The decay envelope ends after its duration; the resonant filter rings out after it.
    run(bass, silence(12));
    QVERIFY(bass.voice.decay.idle());
    out = runBlocks(bass, silence(44100), 1024);
    QVERIFY(std::all_of(out.begin(), out.end(), [](double v) { return std::fabs(v) < 1.0; }));
    QVERIFY(rms(out, 44100 - 2048, 44100) < 1e-4);

    // Accent and slide act on one note only.
    applyRow(bass, {72}, 2);
    run(bass, silence(16));
    QCOMPARE(bass.voice.accentGain, 1.0);
    QCOMPARE(bass.voice.decay.duration, 0.3);
    // Row 2 carries only a note, so the accent goes away and the 0.3 s decay returns.
    QVERIFY(!bass.accent);
}

void TestSynths::tb303Glide_data()
{
    QTest::addColumn<bool>("slide");
    QTest::addColumn<int>("frames");
    // Each frame closes 1/(rate x glide) of the distance: about 1/e left after one time constant.
    QTest::newRow("10 ms") << false << 441;
    // 441 frames are 10 ms and 3528 frames are 80 ms at 44100 Hz.
    QTest::newRow("80 ms with slide") << true << 3528;
}

void TestSynths::tb303Glide()
{
    QFETCH(bool, slide);
    QFETCH(int, frames);

    TB303Processor bass;
    applyRow(bass, {57}, 1);
    run(bass, silence(64));
    // The first lag call jumps to the note, so 64 frames after row 1 the value is exactly 57.
    QCOMPARE(bass.voice.noteLag.value, 57.0);
    // Accent 2 is neutral; Slide selects the 80 ms glide.
    applyRow(bass, {69, 255, 2, slide ? 1u : 0u}, 2);
    QCOMPARE(bass.voice.glideTime, slide ? 0.08 : 0.01);
    run(bass, silence(size_t(frames)));
    // Rate × glide equals frames here, so each frame multiplies the 12-semitone gap by 1 −
    // 1/frames. After that many frames the gap is 12 × (1 − 1/N)^N, close to 12/e ≈ 4.41.
    const double expected = 69.0 - 12.0 * std::pow(1.0 - 1.0 / frames, frames);
    QVERIFY2(std::fabs(bass.voice.noteLag.value - expected) < 1e-9,
             qPrintable(QString::number(bass.voice.noteLag.value)));
    QVERIFY(std::fabs(bass.voice.noteLag.value - (69.0 - 12.0 / M_E)) < 0.01);
}

void TestSynths::tb303Settings_data()
{
    QTest::addColumn<QList<quint32>>("row");
    QTest::addColumn<double>("cutoff");
    QTest::addColumn<double>("resonance");
    QTest::addColumn<double>("envMod");
    QTest::addColumn<bool>("pulse");

    // The expected values follow cutoff = byte/255 × 15.5 + 0.5, resonance = byte/255 × 19.5 + 0.5
    // and envMod = byte/255, so byte 0 gives 0.5, 0.5 and 0.
    QTest::newRow("construction") << QList<quint32>{} << 8.0 << 4.0 << 1.0 << false;
    QTest::newRow("lowest") << QList<quint32>{255, 255, 2, 2, 0, 0, 0, 0} << 0.5 << 0.5 << 0.0 << false;
    QTest::newRow("highest") << QList<quint32>{255, 255, 2, 2, 1, 254, 254, 254}
                             << 254.0 / 255.0 * 15.5 + 0.5 << 254.0 / 255.0 * 19.5 + 0.5
                             << 254.0 / 255.0 << true;
    QTest::newRow("neutral") << QList<quint32>{255, 255, 2, 2, 2, 255, 255, 255} << 8.0 << 4.0 << 1.0 << false;
    // Only the low byte counts: 0x101 reads as 1 (pulse) and 0x1FF reads as the neutral 255.
    QTest::newRow("low byte of switch") << QList<quint32>{255, 255, 2, 2, 0x101, 0x1FF, 255, 255}
                                        << 8.0 << 4.0 << 1.0 << true;
    // Six values: the Cutoff of 0 applies, and the missing Resonance and EnvMod keep their
    // defaults.
    QTest::newRow("short row") << QList<quint32>{255, 255, 2, 2, 1, 0} << 0.5 << 4.0 << 1.0 << true;
}

void TestSynths::tb303Settings()
{
    QFETCH(QList<quint32>, row);
    QFETCH(double, cutoff);
    QFETCH(double, resonance);
    QFETCH(double, envMod);
    QFETCH(bool, pulse);

    TB303Processor bass;
    applyRow(bass, row, 1);
    QCOMPARE(bass.voice.cutoff, cutoff);
    QCOMPARE(bass.voice.resonance, resonance);
    QCOMPARE(bass.voice.envMod, envMod);
    QCOMPARE(bass.voice.waveform, pulse);
}

void TestSynths::tb303NoteOffBurst()
{
    TB303Processor bass;
    applyRow(bass, {45}, 1);
    // 66150 frames are 1.5 s.
    runBlocks(bass, silence(66150), 1024); // the note and its ringing have died away
    QVERIFY(rms(run(bass, silence(1024)), 0, 1024) < 1e-5);
    // A note off restarts the decay from 1.0 over 50 ms: a short burst that rings out.
    applyRow(bass, {254}, 2);
    const auto out = runBlocks(bass, silence(44100), 1024);
    QCOMPARE(bass.voice.decay.duration, 0.05);
    QVERIFY(bass.voice.decay.idle());
    QVERIFY(rms(out, 0, 2205) > 0.3);
    QVERIFY(rms(out, 44100 - 2048, 44100) < 1e-4);
}

void TestSynths::tb303MatchesPlainComputation()
{
    // The voice skips recomputing coefficients and pitch while their inputs hold still; its
    // output must equal the plain per-sample computation bit for bit.
    Tb303 voice(44100.0);
    ReferenceVoice reference(44100.0);
    // Starts a note on both voices in the same way: the attack and decay lines restart, and accent
    // and slide set the decay length, gain and glide.
    auto noteOn = [&](double note, bool accent, bool slide) {
        voice.attack.trigger();
        voice.decay.duration = accent ? 0.18 : 0.3;
        voice.accentGain = accent ? 1.5 : 1.0;
        voice.noteTarget = note;
        voice.glideTime = slide ? 0.08 : 0.01;
        voice.decay.trigger();
        reference.attackTime = 0.0;
        reference.decayDuration = voice.decay.duration;
        reference.accentGain = voice.accentGain;
        reference.noteTarget = note;
        reference.glideTime = voice.glideTime;
        reference.decayTime = 0.0;
    };
    // Returns the first frame where the two voices differ, or -1 when every frame matches.
    auto compare = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            const double a = voice.tick();
            const double b = reference.tick();
            if (a != b)
                return i;
        }
        return -1;
    };

    QCOMPARE(compare(500), -1); // silent, idle lines
    noteOn(45, false, false);
    QCOMPARE(compare(6000), -1);
    voice.cutoff = reference.cutoff = 2.0;
    voice.resonance = reference.resonance = 15.0;
    voice.envMod = reference.envMod = 0.4;
    noteOn(57, true, true);
    QCOMPARE(compare(8000), -1);
    voice.waveform = reference.waveform = true;
    noteOn(40, false, false);
    QCOMPARE(compare(20000), -1); // runs into the idle tail
    // A bare 50 ms decay retrigger on both voices, as a note off gives.
    voice.decay.duration = reference.decayDuration = 0.05;
    voice.decay.trigger();
    reference.decayTime = 0.0;
    QCOMPARE(compare(5000), -1);
}

void TestSynths::unitWraps_data()
{
    QTest::addColumn<double>("increment");
    QTest::newRow("ordinary") << 440.0 / 44100.0;
    // With increment 1 the phase lands on exactly 1.0, which is not above 1 and so is kept; the
    // next step reaches 2.0 and wraps back to 1.0.
    QTest::newRow("exactly one") << 1.0;
    // 422.75 added to 0 must wrap to 0.75 in one step rather than through 422 subtractions.
    QTest::newRow("many cycles per sample") << 422.75;
}

void TestSynths::unitWraps()
{
    // The oscillator units wrap their phase like repeated subtraction of 1, in one step.
    QFETCH(double, increment);
    Saw saw(44100.0, increment);
    Pulse pulse(44100.0);
    pulse.frequency = increment * 44100.0;
    double sawPhase = 0.0, pulsePhase = 0.0;
    for (int i = 0; i < 1000; ++i) {
        sawPhase += increment;
        const double sawOut = 2.0 * sawPhase - 1.0;
        while (sawPhase > 1.0)
            sawPhase -= 1.0;
        pulsePhase += pulse.frequency / 44100.0;
        const double pulseOut = pulsePhase < 0.5 ? 1.0 : -1.0;
        while (pulsePhase > 1.0)
            pulsePhase -= 1.0;
        // Outputs are computed before the wrap and must match exactly; only the phases get the
        // 1e-9 tolerance.
        QCOMPARE(saw.tick(), sawOut);
        QCOMPARE(pulse.tick(), pulseOut);
        QVERIFY(std::fabs(saw.phase - sawPhase) < 1e-9);
        QVERIFY(std::fabs(pulse.phase - pulsePhase) < 1e-9);
    }

    // Envelope line: idle holds its end; a run goes start to end, then idles.
    Line line(1000.0, 1.0, 0.0, 0.01);
    QCOMPARE(line.tick(), 0.0);
    // At 1000 ticks per second, a duration of 0.01 spans ten steps: the first tick after trigger
    // gives 1.0 and the eleventh gives 0.
    line.trigger();
    QCOMPARE(line.tick(), 1.0);
    for (int i = 1; i < 10; ++i)
        line.tick();
    QVERIFY(std::fabs(line.tick()) < 1e-9);
    line.tick();
    QVERIFY(line.idle());
}

VANTOR_TEST_GUILESS_MAIN(TestSynths)
#include "tst_synths.moc"
