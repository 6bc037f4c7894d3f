/*
 * Tests the output, input, scope and sample processors by building each one, feeding it rows
 * through setTrackValues with a serial number, running process on a mono Block and checking the
 * samples and public fields that result. A row whose serial matches the previous one is ignored,
 * so tests that send several rows raise the serial each time. Block is shared by every test: it
 * owns the sample buffer and points its AudioContext at it, so process writes straight into the
 * vector the test reads.
 */
#include "common/TestMain.h"
#include "tracker/engine/processors/InputProcessor.h"
#include "tracker/engine/processors/OutputProcessor.h"
#include "tracker/engine/processors/SampleProcessor.h"
#include "tracker/engine/processors/ScopeProcessor.h"

#include <QDataStream>
#include <QtTest>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// A mono block that owns its samples.
struct Block {
    // context.data points into samples, so the vector must not be resized after construction; a
    // reallocation would leave the context pointing at freed memory.
    explicit Block(int frames, double fill = 0.0) : samples(frames, fill)
    {
        context.frames = uint64_t(frames);
        context.channels = 1;
        context.data = samples.data();
    }
    std::vector<double> samples;
    AudioContext context;
};

// The initializer list is copied into a QList so constData stays valid for the whole call; the
// serial is passed through unchanged.
void sendRow(Processor &p, std::initializer_list<quint32> values, int serial)
{
    const QList<quint32> row(values);
    p.setTrackValues(row.constData(), int(row.size()), serial);
}

} // namespace

class TestUtilityProcessors : public QObject {
    Q_OBJECT
private slots:
    void outputRampsToVolume();
    void outputVolumeRows_data();
    void outputVolumeRows();
    void outputRampFollowsSampleRate();
    void outputSaveLoadReset();
    void outputRefusesBadGain_data();
    void outputRefusesBadGain();
    void inputIsSilent();
    void scopeKeepsBlockAndSpectrum();
    void sampleVoicesRunOut();
    void sampleRowGain_data();
    void sampleRowGain();
    void sampleNonLoopingEnds();
    void sampleLoopWraps();
    void sampleNotesOffAndNeutral();
    void sampleWithoutSoundIsSilent();
    void sampleSwappedForShorterSound();
    void sampleVoiceKeepsItsOwnSound();
};

// At 44100 Hz the gain moves 1.0 per 5 ms, a step of 1/220.5 per sample, and the step is taken
// before the first sample is scaled. With target 16384/32767 ≈ 0.50002, sample 109 is 1 −
// 110/220.5 ≈ 0.50113, still above target; one more step would undershoot, so from sample 110 on
// the gain holds exactly at target.
void TestUtilityProcessors::outputRampsToVolume()
{
    OutputProcessor out(44100);
    sendRow(out, {255, 16384}, 0);
    QCOMPARE(out.targetGain, 16384.0 / 32767.0);
    Block block(200, 1.0);
    out.process(block.context);
    const double step = 1.0 / 220.5;
    QVERIFY(std::abs(block.samples[0] - (1.0 - step)) < 1e-12);
    QVERIFY(std::abs(block.samples[109] - (1.0 - 110 * step)) < 1e-9);
    for (int i = 110; i < 200; ++i)
        QCOMPARE(block.samples[i], out.targetGain);
    QCOMPARE(out.currentGain, out.targetGain);
    QCOMPARE(out.level, block.samples[199]);
}

void TestUtilityProcessors::outputVolumeRows_data()
{
    // The second value is read through its low 16 bits over 32767: 0x30000|16384 gives 16384, and
    // 0x1FFFF gives 65535, the neutral value that leaves the starting gain of 1.0. A row with only
    // one value also leaves the gain.
    QTest::addColumn<QList<quint32>>("row");
    QTest::addColumn<double>("gain");
    QTest::newRow("neutral keeps gain") << QList<quint32>{255, 65535} << 1.0;
    QTest::newRow("silence") << QList<quint32>{128, 0} << 0.0;
    QTest::newRow("unity") << QList<quint32>{255, 32767} << 1.0;
    QTest::newRow("almost double") << QList<quint32>{255, 65534} << 65534.0 / 32767.0;
    QTest::newRow("high bits ignored") << QList<quint32>{255, 0x30000u | 16384u} << 16384.0 / 32767.0;
    QTest::newRow("neutral in low bits") << QList<quint32>{255, 0x1FFFFu} << 1.0;
    QTest::newRow("bpm only") << QList<quint32>{12} << 1.0;
}

void TestUtilityProcessors::outputVolumeRows()
{
    QFETCH(QList<quint32>, row);
    QFETCH(double, gain);
    OutputProcessor out(44100);
    out.setTrackValues(row.constData(), int(row.size()), 7);
    QCOMPARE(out.targetGain, gain);
    // The same serial again changes nothing.
    const QList<quint32> other{255, 100};
    out.setTrackValues(other.constData(), int(other.size()), 7);
    QCOMPARE(out.targetGain, gain);
    out.setTrackValues(other.constData(), int(other.size()), 8);
    QCOMPARE(out.targetGain, 100.0 / 32767.0);
}

// At 48 kHz the same 5 ms ramp spans 240 samples, so sample 239 is the 240th step and lands
// exactly on 0.
void TestUtilityProcessors::outputRampFollowsSampleRate()
{
    OutputProcessor out(44100);
    out.setSampleRate(48000);
    QCOMPARE(out.sampleRate, 48000);
    sendRow(out, {255, 0}, 1);
    Block block(300, 1.0);
    out.process(block.context);
    // 1.0 per 5 ms at 48 kHz: 240 samples to silence.
    QVERIFY(std::abs(block.samples[0] - (1.0 - 1.0 / 240.0)) < 1e-12);
    QVERIFY(block.samples[238] > 0.0);
    QCOMPARE(block.samples[239], 0.0);

    // A broken rate never runs the gain away from its target.
    out.setSampleRate(0);
    sendRow(out, {255, 32767}, 2);
    Block again(4, 1.0);
    out.process(again.context);
    QCOMPARE(again.samples[3], 1.0);
}

// The saved state is a single 8-byte double. Loading sets only the target, so currentGain stays at
// its starting 1.0 and the next block ramps down toward 0.5; reset then snaps currentGain to the
// target and clears level.
void TestUtilityProcessors::outputSaveLoadReset()
{
    OutputProcessor saved(44100);
    sendRow(saved, {255, 16384}, 1);
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        saved.save(stream);
    }
    QCOMPARE(bytes.size(), 8);

    OutputProcessor loaded(44100);
    QDataStream in(bytes);
    loaded.load(in);
    QCOMPARE(loaded.targetGain, 16384.0 / 32767.0);
    QCOMPARE(loaded.currentGain, 1.0);
    Block block(2, 1.0);
    loaded.process(block.context);
    QVERIFY(block.samples[1] < 1.0 && block.samples[1] > loaded.targetGain);

    loaded.reset();
    QCOMPARE(loaded.currentGain, loaded.targetGain);
    QCOMPARE(loaded.level, 0.0);
}

// Each row is one encoded double, except the truncated row, which keeps 5 of its 8 bytes. Valid
// targets run from 0 to about 65534/32767 ≈ 2.0, so 2.5 is out of range.
void TestUtilityProcessors::outputRefusesBadGain_data()
{
    QTest::addColumn<QByteArray>("bytes");
    auto encode = [](double v) {
        QByteArray b;
        QDataStream s(&b, QIODevice::WriteOnly);
        s << v;
        return b;
    };
    QTest::newRow("nan") << encode(std::numeric_limits<double>::quiet_NaN());
    QTest::newRow("infinite") << encode(std::numeric_limits<double>::infinity());
    QTest::newRow("negative") << encode(-0.25);
    QTest::newRow("above range") << encode(2.5);
    QTest::newRow("truncated") << encode(0.5).left(5);
}

void TestUtilityProcessors::outputRefusesBadGain()
{
    QFETCH(QByteArray, bytes);
    OutputProcessor out(44100);
    sendRow(out, {255, 8000}, 1);
    const double before = out.targetGain;
    QDataStream in(bytes);
    // A refused load must warn with a message starting with the processor's load name and keep the
    // target set by the row.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^OutputProcessor::load"));
    out.load(in);
    QCOMPARE(out.targetGain, before);
}

// The row and the 0.75 fill are both present so the test shows that the block is zeroed whatever
// the input.
void TestUtilityProcessors::inputIsSilent()
{
    InputProcessor input;
    sendRow(input, {200, 40000}, 1);
    Block block(64, 0.75);
    input.process(block.context);
    for (double s : block.samples)
        QCOMPARE(s, 0.0);
    QCOMPARE(input.schema()->nodeParameters.size(), 2);
}

// A 1024-sample block yields 16 spectra, one per 64 samples, and passes through unchanged. After
// 100 more samples the running total is 1124, which gives 17 snapshots with 1124 % 64 = 36 samples
// left toward the next one.
void TestUtilityProcessors::scopeKeepsBlockAndSpectrum()
{
    ScopeProcessor scope(44100);
    QCOMPARE(scope.spectrum.size(), 256);
    Block block(1024);
    const double frequency = 1000.0;
    for (int i = 0; i < 1024; ++i)
        block.samples[i] = std::sin(2.0 * std::numbers::pi * frequency * i / 44100.0);
    const std::vector<double> original = block.samples;
    scope.process(block.context);
    QCOMPARE(block.samples, original);
    QCOMPARE(scope.blockCount, quint64(1));
    QCOMPARE(scope.spectrumCount, quint64(16));
    QCOMPARE(scope.lastBlock.size(), 1024);
    QCOMPARE(scope.lastBlock.at(500), original[500]);

    // The strongest band sits near the tone.
    const auto peak = std::max_element(scope.spectrum.begin(), scope.spectrum.end());
    QVERIFY(*peak > 0.0);
    const double peakFrequency = scope.bank.frequencies.at(size_t(peak - scope.spectrum.begin()));
    QVERIFY2(peakFrequency > 800.0 && peakFrequency < 1250.0, qPrintable(QString::number(peakFrequency)));

    // Snapshots keep counting across blocks.
    Block small(100, 0.0);
    scope.process(small.context);
    QCOMPARE(scope.lastBlock.size(), 100);
    QCOMPARE(scope.blockCount, quint64(2));
    QCOMPARE(scope.spectrumCount, quint64(17));
    QCOMPARE(scope.samplesSinceSnapshot, quint64(1124 % 64));
}

// trigger hands out voices in index order and returns −1 once all are busy; the loop flags
// alternate, so voice 0 loops and voice 1 does not. stopAll frees the voices without clearing
// their loop flags, and the next trigger gets voice 0 again.
void TestUtilityProcessors::sampleVoicesRunOut()
{
    SampleProcessor player;
    QCOMPARE(player.voices.size(), SampleProcessor::voiceCount);
    for (int i = 0; i < 20; ++i)
        QCOMPARE(player.trigger(i % 2 == 0, 0.5f), i);
    QCOMPARE(player.trigger(true, 1.0f), -1);
    for (const SampleVoice &v : player.voices) {
        QVERIFY(v.active);
        QCOMPARE(v.gain, 0.5f);
    }
    // A row with no free voice changes nothing either.
    sendRow(player, {60, 255}, 1);
    QCOMPARE(player.voices.at(1).loop, false);
    player.stopAll();
    QCOMPARE(player.voices.at(0).loop, true);
    QCOMPARE(player.trigger(false, 1.0f), 0);
}

// The second value's low byte over 255 sets the gain: 0x140 has low byte 64, giving 64/255. Both
// 255 and a missing value give 1.0. Because the sound is all 1.0, each output sample equals the
// gain.
void TestUtilityProcessors::sampleRowGain_data()
{
    QTest::addColumn<QList<quint32>>("row");
    QTest::addColumn<double>("gain");
    QTest::newRow("volume 128") << QList<quint32>{60, 128} << 128.0 / 255.0;
    QTest::newRow("volume 0") << QList<quint32>{60, 0} << 0.0;
    QTest::newRow("volume neutral") << QList<quint32>{60, 255} << 1.0;
    QTest::newRow("no volume") << QList<quint32>{60} << 1.0;
    QTest::newRow("volume low byte") << QList<quint32>{0, 0x140} << 64.0 / 255.0;
}

void TestUtilityProcessors::sampleRowGain()
{
    QFETCH(QList<quint32>, row);
    QFETCH(double, gain);
    SampleProcessor player;
    player.sample = QList<float>(8, 1.0f);
    player.setTrackValues(row.constData(), int(row.size()), 3);
    Block block(4);
    player.process(block.context);
    QVERIFY(std::abs(block.samples[0] - gain) < 1e-6);
    QVERIFY(std::abs(block.samples[3] - gain) < 1e-6);
}

// The sound holds 1..100. The first block plays 1..64; the second plays 65..100 in 36 samples,
// then writes zeros and frees the voice.
void TestUtilityProcessors::sampleNonLoopingEnds()
{
    SampleProcessor player;
    for (int i = 0; i < 100; ++i)
        player.sample.append(float(i + 1));
    QCOMPARE(player.trigger(false, 1.0f), 0);
    Block first(64);
    player.process(first.context);
    QCOMPARE(first.samples[0], 1.0);
    QCOMPARE(first.samples[63], 64.0);
    QVERIFY(player.voices.at(0).active);
    Block second(64);
    player.process(second.context);
    QCOMPARE(second.samples[0], 65.0);
    QCOMPARE(second.samples[35], 100.0);
    for (int i = 36; i < 64; ++i)
        QCOMPARE(second.samples[i], 0.0);
    QVERIFY(!player.voices.at(0).active);
}

// At gain 2 the three-sample sound wraps straight back to its start: 2, 4, 6, 2, ….
void TestUtilityProcessors::sampleLoopWraps()
{
    SampleProcessor player;
    player.sample = {1.0f, 2.0f, 3.0f};
    player.trigger(true, 2.0f);
    Block block(8);
    player.process(block.context);
    // The loop runs on without a gap.
    const std::vector<double> expected{2, 4, 6, 2, 4, 6, 2, 4};
    QCOMPARE(block.samples, expected);
    QVERIFY(player.voices.at(0).active);
}

// Note 255 is neutral and triggers nothing. Note 254 stops every voice and sets its position back
// to 0, and process overwrites the 9.0 fill with zeros rather than adding to it.
void TestUtilityProcessors::sampleNotesOffAndNeutral()
{
    SampleProcessor player;
    player.sample = QList<float>(1000, 0.5f);
    sendRow(player, {60, 255}, 1);
    sendRow(player, {60, 255}, 1); // same serial: ignored
    sendRow(player, {255, 0}, 2);  // neutral note: nothing
    int active = 0;
    for (const SampleVoice &v : player.voices)
        active += v.active ? 1 : 0;
    QCOMPARE(active, 1);

    sendRow(player, {254, 255}, 3);
    Block block(16, 9.0);
    player.process(block.context);
    for (double s : block.samples)
        QCOMPARE(s, 0.0);
    for (const SampleVoice &v : player.voices) {
        QVERIFY(!v.active);
        QCOMPARE(v.position, qint64(0));
    }
}

// Voices triggered with an empty shared sound write zeros over the 3.0 fill.
void TestUtilityProcessors::sampleWithoutSoundIsSilent()
{
    SampleProcessor player;
    player.trigger(true, 1.0f);
    player.trigger(false, 1.0f);
    Block block(32, 3.0);
    player.process(block.context);
    for (double s : block.samples)
        QCOMPARE(s, 0.0);
}

// Two voices at gain 1 over a sound of ones sum to 2.0. After the swap to a 10-sample sound both
// sit at position 50: the non-looping voice ends, while the looping one wraps within the new sound
// and plays 0.25.
void TestUtilityProcessors::sampleSwappedForShorterSound()
{
    SampleProcessor player;
    player.sample = QList<float>(100, 1.0f);
    player.trigger(false, 1.0f);
    player.trigger(true, 1.0f);
    Block first(50);
    player.process(first.context);
    QCOMPARE(first.samples[49], 2.0);

    // Both voices are now past the end of the new sound.
    player.sample = QList<float>(10, 0.25f);
    Block second(20);
    player.process(second.context);
    QVERIFY(!player.voices.at(0).active);
    QVERIFY(player.voices.at(1).active);
    QCOMPARE(second.samples[0], 0.25);
    QCOMPARE(second.samples[19], 0.25);
}

// The first block leaves the tune voice at position 1. In the second block the chime voice adds
// 10×0.5 and 20×0.5, then runs out after two samples. The third trigger reuses voice 1 and plays
// the shared chime at full gain over the tune, which has reached position 1 again.
void TestUtilityProcessors::sampleVoiceKeepsItsOwnSound()
{
    SampleProcessor player;
    const QList<float> tune{1.0f, 2.0f, 3.0f};
    const QList<float> chime{10.0f, 20.0f};
    player.sample = tune;
    QCOMPARE(player.trigger(true, 1.0f, tune), 0);
    Block first(4);
    player.process(first.context);
    QCOMPARE(first.samples, std::vector<double>({1, 2, 3, 1}));

    // The next sound replaces the shared one; the looping voice goes on with its own.
    player.sample = chime;
    QCOMPARE(player.trigger(false, 0.5f, chime), 1);
    Block second(6);
    player.process(second.context);
    QCOMPARE(second.samples, std::vector<double>({2 + 5, 3 + 10, 1, 2, 3, 1}));
    QVERIFY(player.voices.at(0).active);
    QVERIFY(!player.voices.at(1).active);

    // A voice without a sound of its own still follows the shared one.
    QCOMPARE(player.trigger(false, 1.0f), 1);
    Block third(3);
    player.process(third.context);
    QCOMPARE(third.samples, std::vector<double>({2 + 10, 3 + 20, 1}));
}

VANTOR_TEST_GUILESS_MAIN(TestUtilityProcessors)
#include "tst_utilityprocessors.moc"
