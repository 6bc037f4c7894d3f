/*
 * Checks the compressor and AGC processors through the shared harness: their parameter schemas,
 * factory registration, how row bytes map onto settings, and the signal each AGC mode produces.
 * Each test builds a processor, feeds it a row with applyRow under a serial, then pushes buffers
 * through run or runBlocks. It asserts on the output or on public fields of the inner compressor
 * or agc unit. Expected values assume 44100 Hz, so one millisecond is 44.1 samples.
 */
#include "common/TestMain.h"
#include "ProcessorHarness.h"

#include "tracker/engine/processors/AGCProcessor.h"
#include "tracker/engine/processors/CompressorProcessor.h"
#include "tracker/engine/processors/ProcessorFactory.h"

#include <QtTest>

#include <cmath>

using namespace harness;

namespace {

const ValueType B = ValueType::Byte;

// Reference for the output of AGC mode Off. Magnitudes up to 0.5 pass unchanged. Above that, a
// tanh knee bends the value toward 1 while keeping the sign. Example: 0.8 gives 0.5 +
// 0.5·tanh(0.6) ≈ 0.769.
double softClip(double y)
{
    const double m = std::fabs(y);
    if (m <= 0.5)
        return y;
    // For m = 50 the tanh argument is 99, which is why the "huge" row of agcOffAndClip uses
    // tanh(99.0).
    const double c = 0.5 + 0.5 * std::tanh(2.0 * (m - 0.5));
    return y < 0 ? -c : c;
}

} // namespace

class TestDynamics : public QObject {
    Q_OBJECT
private slots:
    void schema_data();
    void schema();
    void factoryRegistration_data();
    void factoryRegistration();
    void repeatedSerialIgnored();

    void compressorSettings_data();
    void compressorSettings();
    void compressorSettledGain_data();
    void compressorSettledGain();
    void compressorEnvelopeTimes();

    void agcSettings_data();
    void agcSettings();
    void agcOffAndClip_data();
    void agcOffAndClip();
    void agcNormalLevels();
    void agcFreezeOnSignal();
    void agcBlockRms();
    void agcPrimerCycle();
    void agcReset();
};

void TestDynamics::schema_data()
{
    QTest::addColumn<Maker>("make");
    QTest::addColumn<QList<Param>>("expected");
    QTest::newRow("Compressor") << Maker([] { return std::make_shared<CompressorProcessor>(); }) << QList<Param>{
        {"Threshold", B, 0, 255, 128, 179, "Compression threshold (0.0-1.0)"},
        {"Ratio", B, 0, 255, 128, 64, "Compression ratio (1:1 to 20:1)"}};
    QTest::newRow("AGC") << Maker([] { return std::make_shared<AGCProcessor>(); }) << QList<Param>{
        {"Mode", B, 0, 255, 128, 128, "0=Off 1=Normal 2=FreezeOnSignal 3=BlockRms 4=PrimerLocked"},
        {"Target", B, 0, 255, 128, 204, "Target peak amplitude (0.0–1.0)"},
        {"Max Gain", B, 0, 255, 128, 160, "Ceiling on AGC amplification (log mapped, 1–500)"},
        {"Attack", B, 0, 255, 128, 64, "Attack time (log mapped, 0.1–50 ms)"},
        {"Release", B, 0, 255, 128, 150, "Release time (log mapped, 10–2000 ms)"}};
}

void TestDynamics::schema()
{
    QFETCH(Maker, make);
    QFETCH(QList<Param>, expected);
    const auto p = make();
    verifySchema(p->schema(), expected);
    // Neither dynamics processor writes a saved-state payload; all their settings come from rows.
    QVERIFY(saveState(*p).isEmpty());
}

void TestDynamics::factoryRegistration_data()
{
    QTest::addColumn<QString>("typeID");
    QTest::newRow("Compressor") << "Compressor";
    QTest::newRow("AGC") << "AGC";
}

void TestDynamics::factoryRegistration()
{
    QFETCH(QString, typeID);
    const auto p = ProcessorFactory::instance().create(typeID);
    QVERIFY(p);
    const ProcessorCharacter &c = p->character();
    QCOMPARE(c.typeID, typeID);
    QVERIFY(c.takesAudioInput && c.givesAudioOutput && c.userCreatable && c.userVisible);
    // Both types are ordinary user effects with audio in and out, not song- or track-intrinsic
    // nodes.
    QVERIFY(!c.intrinsicToSong && !c.intrinsicTrack);
}

void TestDynamics::repeatedSerialIgnored()
{
    CompressorProcessor compressor;
    applyRow(compressor, {50, 200}, 4);
    // Same serial 4 as the previous row, so the bytes 250 and 0 must be dropped and threshold
    // stays 50/255.
    applyRow(compressor, {250, 0}, 4);
    QCOMPARE(compressor.compressor.threshold, 50.0 / 255.0);

    AGCProcessor agc;
    applyRow(agc, {60, 100}, 4);
    applyRow(agc, {250, 10}, 4);
    // Mode byte 60 falls in the Normal band (52 to 102, per the agcSettings rows). Byte 250 with
    // the repeated serial did not switch it.
    QCOMPARE(agc.agc.config.mode, int(AgcConfig::Normal));
    QCOMPARE(agc.agc.config.target, 100.0 / 255.0);
    // Node-value updates use their own serials.
    agc.setNodeValue(0, 250);
    QCOMPARE(agc.agc.config.mode, int(AgcConfig::PrimerLocked));
}

void TestDynamics::compressorSettings_data()
{
    QTest::addColumn<QList<quint32>>("row");
    QTest::addColumn<double>("threshold");
    QTest::addColumn<double>("ratio");

    // Rows give one byte per parameter (threshold, ratio). An empty row leaves the construction
    // values.
    QTest::newRow("construction") << QList<quint32>{} << 0.7 << 4.0;
    QTest::newRow("128 is neutral") << QList<quint32>{128, 128} << 0.7 << 4.0;
    // Away from 128, threshold is b/255 and ratio is 1 + 19·b/255. Example: 127 gives a ratio ≈
    // 10.46.
    QTest::newRow("127") << QList<quint32>{127, 127} << 127.0 / 255.0 << 127.0 / 255.0 * 19.0 + 1.0;
    QTest::newRow("129") << QList<quint32>{129, 129} << 129.0 / 255.0 << 129.0 / 255.0 * 19.0 + 1.0;
    // Byte 0 would give threshold 0, but the expected value is 0.001, a lower bound.
    QTest::newRow("zero") << QList<quint32>{0, 0} << 0.001 << 1.0;
    QTest::newRow("full") << QList<quint32>{255, 255} << 1.0 << 20.0;
    // Only the low byte counts: 0x180 reads as 128 (threshold kept at 0.7) and 0x200 reads as 0
    // (ratio 1).
    QTest::newRow("low byte only") << QList<quint32>{0x100 | 128, 0x200} << 0.7 << 1.0;
}

void TestDynamics::compressorSettings()
{
    QFETCH(QList<quint32>, row);
    QFETCH(double, threshold);
    QFETCH(double, ratio);
    CompressorProcessor c;
    applyRow(c, row, 1);
    QCOMPARE(c.compressor.threshold, threshold);
    QCOMPARE(c.compressor.ratio, ratio);
}

void TestDynamics::compressorSettledGain_data()
{
    QTest::addColumn<QList<quint32>>("row");
    QTest::addColumn<double>("input");
    QTest::addColumn<double>("output");

    // 4:1 above 0.7: 10^(-0.75 * 20 log10(1 / 0.7) / 20) = 0.7653.
    QTest::newRow("construction, full scale") << QList<quint32>{} << 1.0 << std::pow(0.7, 0.75);
    QTest::newRow("below threshold") << QList<quint32>{} << 0.5 << 0.5;
    QTest::newRow("negative") << QList<quint32>{} << -1.0 << -std::pow(0.7, 0.75);
    // With ratio 1 the curve is flat, yet 1.5 must come out as 1.0, so something still caps the
    // output.
    QTest::newRow("ratio 1 still limits") << QList<quint32>{128, 0} << 1.5 << 1.0;
    // Threshold 0.001 and ratio 4 give 0.5·(0.5/0.001)^−0.75 = 0.5·500^−0.75.
    QTest::newRow("threshold 0.001") << QList<quint32>{0, 128} << 0.5 << 0.5 * std::pow(500.0, -0.75);
    QTest::newRow("20:1") << QList<quint32>{64, 255} << 0.9
                          << 0.9 * std::pow(0.9 / (64.0 / 255.0), -0.95);
}

void TestDynamics::compressorSettledGain()
{
    QFETCH(QList<quint32>, row);
    QFETCH(double, input);
    QFETCH(double, output);
    CompressorProcessor c;
    applyRow(c, row, 1);
    // A full second of constant input lets the envelope settle, so the last sample shows the
    // static gain curve to within 1e-9.
    const auto out = runBlocks(c, constant(44100, input), 1024);
    QVERIFY2(std::fabs(out.back() - output) < 1e-9, qPrintable(QString::number(out.back(), 'g', 12)));
}

void TestDynamics::compressorEnvelopeTimes()
{
    // 1 ms attack: after 44.1 samples of 1.0 the envelope has covered 1 - 1/e.
    CompressorUnit unit(44100.0);
    // 441 samples are ten attack time constants. The gap left, e^−10 ≈ 4.5e-5, sits inside the
    // 1e-4 tolerance.
    for (int i = 0; i < 441; ++i)
        unit.process(1.0);
    QVERIFY(std::fabs(unit.envelope - 1.0) < 1e-4);
    // 50 ms release: 2205 samples of silence leave 1/e.
    const double held = unit.envelope;
    for (int i = 0; i < 2205; ++i)
        unit.process(0.0);
    // A one-pole release multiplies the held envelope by exactly e^−1 over 2205 samples.
    QVERIFY(std::fabs(unit.envelope - held * std::exp(-1.0)) < 1e-9);
    CompressorUnit fresh(44100.0);
    for (int i = 0; i < 44; ++i)
        fresh.process(1.0);
    // From zero, 44 steps of a coefficient a give 1 − (1−a)^44. This matches only if 1 − a =
    // exp(−1/44.1), so the check pins the attack coefficient itself.
    QVERIFY(std::fabs(fresh.envelope - (1.0 - std::exp(-44.0 / 44.1))) < 1e-9);

    CompressorProcessor c;
    run(c, constant(100, 1.0));
    // reset must zero the envelope after it has charged on 100 samples of 1.0.
    c.reset();
    QCOMPARE(c.compressor.envelope, 0.0);
}

void TestDynamics::agcSettings_data()
{
    QTest::addColumn<QList<quint32>>("row");
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("maxGain");
    QTest::addColumn<double>("attackCoef");
    QTest::addColumn<double>("releaseMs");

    // Per-sample coefficient for a 1 ms attack at 44.1 samples per ms. The construction and
    // neutral rows expect it.
    const double attack1ms = 1.0 - std::exp(-1.0 / 44.1);
    QTest::newRow("construction") << QList<quint32>{} << 2 << 0.8 << 50.0 << attack1ms << 300.0;
    QTest::newRow("all neutral") << QList<quint32>{128, 128, 128, 128, 128} << 2 << 0.8 << 50.0 << attack1ms << 300.0;
    // The rows pin the mode band edges: 51 is Off, 52 Normal, 103 FreezeOnSignal, 204 BlockRms,
    // 255 PrimerLocked.
    QTest::newRow("mode 51 off") << QList<quint32>{51} << 0 << 0.8 << 50.0 << attack1ms << 300.0;
    QTest::newRow("mode 52 normal") << QList<quint32>{52} << 1 << 0.8 << 50.0 << attack1ms << 300.0;
    QTest::newRow("mode 103 freeze") << QList<quint32>{103} << 2 << 0.8 << 50.0 << attack1ms << 300.0;
    QTest::newRow("mode 204 block") << QList<quint32>{204} << 3 << 0.8 << 50.0 << attack1ms << 300.0;
    QTest::newRow("mode 255 primer") << QList<quint32>{255} << 4 << 0.8 << 50.0 << attack1ms << 300.0;
    // Attack 0 is 0.1 ms, 4.41 samples; Max Gain 0 is 1; Release 0 is 10 ms.
    QTest::newRow("lowest") << QList<quint32>{0, 0, 0, 0, 0} << 0 << 0.0 << 1.0
                            << 1.0 - std::exp(-1.0 / 4.41) << 10.0;
    // Attack 255 is 50 ms; Max Gain 255 is 500; Release 255 is 2000 ms.
    QTest::newRow("highest") << QList<quint32>{200, 255, 255, 255, 255} << 3 << 1.0 << 500.0
                             << 1.0 - std::exp(-1.0 / 2205.0) << 2000.0;
}

void TestDynamics::agcSettings()
{
    QFETCH(QList<quint32>, row);
    QFETCH(int, mode);
    QFETCH(double, target);
    QFETCH(double, maxGain);
    QFETCH(double, attackCoef);
    QFETCH(double, releaseMs);

    AGCProcessor p;
    // Some running state, which no setting change resets.
    run(p, sine(4096, 200.0, 0.3));
    // Gain and envelope are captured before applyRow, so any reset that a setting change performs
    // would show up as a mismatch.
    const double gain = p.agc.gain;
    const double envelope = p.agc.envelope;
    applyRow(p, row, 1);
    const AgcUnit &u = p.agc;
    QCOMPARE(u.config.mode, mode);
    // qFuzzyCompare cannot compare against 0.0, so 1.0 is added to both sides for target, which
    // the "lowest" row sets to zero.
    QVERIFY(qFuzzyCompare(1.0 + u.config.target, 1.0 + target));
    QVERIFY(qFuzzyCompare(u.config.maxGain, maxGain));
    QVERIFY(qFuzzyCompare(u.attackCoef, attackCoef));
    QVERIFY(qFuzzyCompare(u.config.releaseMs, releaseMs));
    // The release coefficient follows releaseMs at 44.1 samples per ms. Example: 300 ms gives 1 −
    // exp(−1/13230).
    QVERIFY(qFuzzyCompare(u.releaseCoef, 1.0 - std::exp(-1.0 / (releaseMs * 44.1))));
    QCOMPARE(u.gain, gain);
    QCOMPARE(u.envelope, envelope);
}

void TestDynamics::agcOffAndClip_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::newRow("quiet passes") << 0.4 << 0.4;
    QTest::newRow("0.5 passes") << 0.5 << 0.5;
    QTest::newRow("0.8 is soft clipped") << 0.8 << 0.5 + 0.5 * std::tanh(0.6);
    QTest::newRow("negative") << -0.8 << -(0.5 + 0.5 * std::tanh(0.6));
    QTest::newRow("huge stays below 1") << 50.0 << 0.5 + 0.5 * std::tanh(99.0);
}

void TestDynamics::agcOffAndClip()
{
    QFETCH(double, x);
    QFETCH(double, y);
    AGCProcessor p;
    // Byte 0 selects mode Off, which only soft-clips.
    applyRow(p, {0}, 1);
    const auto out = run(p, constant(64, x));
    QCOMPARE(out.back(), y);
    QVERIFY(std::fabs(out.back()) <= 1.0);
    // The processor's output must agree with the local softClip reference to within rounding.
    QVERIFY(std::fabs(y - softClip(x)) < 1e-15);
}

void TestDynamics::agcNormalLevels()
{
    // Normal mode brings a quiet and a loud sine to the 0.8 target: gain ~ 0.8 / peak.
    for (double amplitude : {0.05, 0.2, 0.9}) {
        AGCProcessor p;
        // Byte 60 selects Normal. Target and the other settings stay at construction values.
        applyRow(p, {60}, 1);
        runBlocks(p, sine(44100, 220.0, amplitude), 1024);
        QVERIFY2(std::fabs(p.agc.gain * amplitude - 0.8) < 0.08,
                 qPrintable(QStringLiteral("%1: gain %2").arg(amplitude).arg(p.agc.gain)));
    }
    // Max Gain 0 (1x): only attenuation remains.
    AGCProcessor limited;
    // Target byte 128 is neutral (0.8 kept). Max Gain byte 0 caps the gain at 1, while a 0.05 sine
    // would need about 16x.
    applyRow(limited, {60, 128, 0}, 1);
    runBlocks(limited, sine(44100, 220.0, 0.05), 1024);
    QCOMPARE(limited.agc.gain, 1.0);

    // Silence freezes the envelope.
    AGCProcessor held;
    applyRow(held, {60}, 1);
    runBlocks(held, sine(22050, 220.0, 0.3), 1024);
    runBlocks(held, silence(22050), 1024);
    const double envelope = held.agc.envelope;
    // The envelope must not move at all during this extra silent run.
    run(held, silence(1024));
    QCOMPARE(held.agc.envelope, envelope);
}

void TestDynamics::agcFreezeOnSignal()
{
    AGCProcessor p; // FreezeOnSignal from construction
    QCOMPARE(p.agc.config.mode, int(AgcConfig::FreezeOnSignal));
    runBlocks(p, sine(44100, 220.0, 0.9), 1024);
    const double loudGain = p.agc.gain;
    // A 0.9 sine needs attenuation toward 0.8, so the gain drops below 1.
    QVERIFY(loudGain < 1.0);
    // While a signal is present the gain may fall but not rise.
    runBlocks(p, sine(44100, 220.0, 0.1), 1024);
    // A 0.1 sine would call for about 8x, but while signal is present the gain is held exactly.
    QCOMPARE(p.agc.gain, loudGain);
    // When the signal stops, the gain jumps to target / envelope (at most maxGain).
    runBlocks(p, silence(22050), 1024);
    QVERIFY(p.agc.level < 0.005);
    // After half a second of silence, level falls below 0.005 and the gain is recomputed from the
    // stored envelope, capped at 50.
    QCOMPARE(p.agc.gain, std::min(50.0, 0.8 / p.agc.envelope));
    QVERIFY(p.agc.gain > loudGain);
}

void TestDynamics::agcBlockRms()
{
    AGCProcessor p;
    // Byte 160 selects BlockRms.
    applyRow(p, {160}, 1);
    QCOMPARE(p.agc.config.mode, int(AgcConfig::BlockRms));
    // The gain changes once per 1024 samples, smoothed by 0.1 toward min(50, 0.8 / rms).
    const auto out = run(p, constant(1024 * 3 + 10, 0.01));
    QCOMPARE(out[1023], 0.01);
    QVERIFY(std::fabs(out[1024] - 0.01 * 5.9) < 1e-12);
    QVERIFY(std::fabs(out[2047] - 0.01 * 5.9) < 1e-12);
    // 3·1024 + 10 samples complete three block updates: 5.9, then 10.31, then 0.1·50 + 0.9·10.31.
    QVERIFY(std::fabs(p.agc.gain - (0.1 * 50.0 + 0.9 * (0.1 * 50.0 + 0.9 * 5.9))) < 1e-9);

    // Input louder than the target never takes the gain below 1.
    AGCProcessor loud;
    applyRow(loud, {160}, 1);
    runBlocks(loud, constant(44100, 0.95), 1024);
    // 0.8/0.95 ≈ 0.84, yet the settled gain is exactly 1.0.
    QCOMPARE(loud.agc.gain, 1.0);
}

void TestDynamics::agcPrimerCycle()
{
    AGCProcessor p;
    applyRow(p, {255}, 1);
    AgcUnit &u = p.agc;
    QCOMPARE(u.primerState, 0);
    // The slow level crosses 0.005 after a few samples of 0.1: priming starts.
    run(p, constant(100, 0.1));
    QCOMPARE(u.primerState, 1);
    // Priming lasts 4410 samples, moving the gain toward 0.707 x 0.8 / 0.1.
    runBlocks(p, constant(4400, 0.1), 1024);
    // Priming began within the first 100 samples, so after 4500 it has either finished or has
    // fewer than 100 samples left.
    QVERIFY(u.primerState == 2 || u.primerCountdown < 100);
    runBlocks(p, constant(200, 0.1), 1024);
    QCOMPARE(u.primerState, 2);
    // Expected locked gain is 0.707·0.8/0.1 ≈ 5.656, within 0.01.
    QVERIFY(std::fabs(u.gain - 0.707 * 0.8 / 0.1) < 0.01);
    // Locked: louder input keeps the gain.
    const double locked = u.gain;
    runBlocks(p, constant(4096, 0.3), 1024);
    QCOMPARE(u.gain, locked);
    // 8820 samples without signal return to idle, so the next phrase primes again.
    runBlocks(p, silence(20000), 1024);
    QCOMPARE(u.primerState, 0);
    // Even a quieter 0.05 phrase starts priming again from idle.
    run(p, constant(200, 0.05));
    QCOMPARE(u.primerState, 1);
}

void TestDynamics::agcReset()
{
    AGCProcessor p;
    // Primer mode with target byte 100, plus short Max Gain, Attack and Release settings, so that
    // reset has non-default state to clear.
    applyRow(p, {255, 100, 50, 10, 10}, 1);
    runBlocks(p, constant(8192, 0.2), 1024);
    p.reset();
    const AgcUnit &u = p.agc;
    // reset restores the running state (gain 1, envelope 0.01, level, primer state, mean square)
    // but keeps the configuration set by the row.
    QCOMPARE(u.gain, 1.0);
    QCOMPARE(u.envelope, 0.01);
    QCOMPARE(u.level, 0.0);
    QCOMPARE(u.primerState, 0);
    QCOMPARE(u.meanSquare, 0.0);
    QCOMPARE(u.config.mode, int(AgcConfig::PrimerLocked));
    QCOMPARE(u.config.target, 100.0 / 255.0);
}

VANTOR_TEST_GUILESS_MAIN(TestDynamics)
#include "tst_dynamics.moc"
