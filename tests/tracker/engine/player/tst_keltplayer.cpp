// The song player without an audio device: rows, position, status, block sizes and pacing.
#include "common/CountingMalloc.h"
#include "common/TestMain.h"
#include "TestTone.h"
#include "common/SignalAnalysis.h"

#include "tracker/engine/song/Entry.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/player/KeltContext.h"
#include "tracker/engine/player/KeltPlayer.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/SequencerTrack.h"
#include "tracker/engine/song/Song.h"
#include "tracker/engine/processors/SawProcessor.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

namespace {

struct Fixture {
    std::shared_ptr<Song> song = Song::createDefault(16);
    std::shared_ptr<kelt::Node> tone;
    KeltPlayer player;

    Fixture()
    {
        TestTone::registerOnce();
        tone = std::make_shared<kelt::Node>(song, QStringLiteral("Tone"), QStringLiteral("TestTone"), QPointF());
        auto pattern = std::make_shared<Pattern>(QStringLiteral("00"), tone, 16);
        for (int r = 0; r < 16; ++r)
            pattern->setRow(r, std::make_shared<Row>(Row{quint32(100 + r)}));
        tone->addPattern(pattern);
        song->graph()->addNode(tone);
        song->graph()->connect(tone, output());
        player.verbose = false;
        player.setSong(song);
    }
    std::shared_ptr<kelt::Node> output() const { return song->graph()->nodes().first(); }
    TestTone &processor() const { return static_cast<TestTone &>(*tone->processor()); }
    Position &position() const { return song->sequencer()->position; }
};

// Three tones into Output, the second through an Amp: A -> Out, B -> Amp -> Out, C -> Out.
// Their frequencies fit a 1024-frame block exactly, so each one's level can be read apart.
struct MixFixture {
    std::shared_ptr<Song> song = Song::createDefault(16);
    QMap<QString, std::shared_ptr<kelt::Node>> nodes;
    KeltPlayer player;
    static constexpr double bin = 44100.0 / 1024.0;
    const QMap<QString, double> frequencies{{"A", 12 * bin}, {"B", 24 * bin}, {"C", 48 * bin}};

    MixFixture()
    {
        TestTone::registerOnce();
        nodes.insert(QStringLiteral("Out"), song->graph()->nodes().first());
        for (const QString &name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
            auto node = std::make_shared<kelt::Node>(song, name, QStringLiteral("TestTone"), QPointF());
            static_cast<TestTone &>(*node->processor()).frequency = frequencies.value(name);
            song->graph()->addNode(node);
            nodes.insert(name, node);
        }
        auto amp = std::make_shared<kelt::Node>(song, QStringLiteral("Amp"), QStringLiteral("Amp"), QPointF());
        song->graph()->addNode(amp);
        nodes.insert(QStringLiteral("Amp"), amp);
        const auto connect = [this](const char *from, const char *to) {
            QVERIFY(song->graph()->connect(nodes.value(from), nodes.value(to)).ok);
        };
        connect("A", "Out");
        connect("B", "Amp");
        connect("Amp", "Out");
        connect("C", "Out");
        player.verbose = false;
        player.setSong(song);
    }

    // The sources heard in the next block, after the gates have settled.
    QStringList heard()
    {
        for (int i = 0; i < 4; ++i)
            player.renderBlock();
        QVector<float> block(int(player.bufferSize));
        for (int i = 0; i < block.size(); ++i)
            block[i] = float(player.mixBuffer.data[i]);
        QStringList sources;
        for (auto it = frequencies.cbegin(); it != frequencies.cend(); ++it) {
            const double level = vantor::test::toneAmplitude(block, 1, 0, 0, int(block.size()), it.value(), 44100);
            if (level > 0.25)
                sources << it.key();
            else if (level > 1e-6)
                qWarning() << it.key() << "is neither heard nor silent:" << level;
        }
        return sources;
    }
};

// A song with a Saw holding one note from row 0 (looped: the node has no track).
struct SawFixture {
    std::shared_ptr<Song> song = Song::createDefault(16);
    std::shared_ptr<kelt::Node> saw;
    KeltPlayer player;

    SawFixture()
    {
        saw = std::make_shared<kelt::Node>(song, QStringLiteral("Saw"), QStringLiteral("Saw"), QPointF());
        auto pattern = std::make_shared<Pattern>(QStringLiteral("00"), saw, 16);
        pattern->setRow(0, std::make_shared<Row>(Row{57, 255}));
        saw->addPattern(pattern);
        song->graph()->addNode(saw);
        song->graph()->connect(saw, song->graph()->nodes().first());
        Position &p = position();
        p.updateNumbers();
        p.sequenceEnd.sample = qint64(1) << 40;
        player.verbose = false;
        player.setSong(song);
    }
    Position &position() const { return song->sequencer()->position; }
    double blockPeak()
    {
        player.renderBlock();
        double peak = 0.0;
        for (qint64 i = 0; i < player.bufferSize; ++i)
            peak = std::max(peak, std::abs(player.mixBuffer.data[i]));
        return peak;
    }
};

// A chromatic run of sixteen one-row notes on a sine, on a track from tick 0, at 120 beats per
// minute and 16 ticks per beat (1378-sample ticks), playing with the loop off; the song ends
// after the sixteenth tick.
struct ChromaticRun {
    std::shared_ptr<Song> song = Song::createDefault(16);
    QList<int> written;
    KeltPlayer player;

    explicit ChromaticRun(qint64 blockFrames)
    {
        auto osc = std::make_shared<kelt::Node>(song, QStringLiteral("Osc"), QStringLiteral("Osc"), QPointF());
        auto pattern = std::make_shared<Pattern>(QStringLiteral("00"), osc, 16);
        // Sine, a note a row (C-7 upwards, a semitone apart), volume unchanged.
        for (int r = 0; r < 16; ++r) {
            written << 84 + r;
            pattern->setRow(r, std::make_shared<Row>(Row{0, quint32(84 + r), 255}));
        }
        osc->addPattern(pattern);
        song->graph()->addNode(osc);
        song->graph()->connect(osc, song->graph()->nodes().first());
        Sequencer &sequencer = *song->sequencer();
        sequencer.addTrack(osc);
        sequencer.tracks.last()->setPattern(0, pattern);
        Position &p = position();
        p.samplesPerSecond = 44100;
        p.ticksPerBeat = 16;
        p.beatsPerMinute = 120;
        p.updateNumbers();
        p.sequenceEnd.sample = 16 * qint64(p.samplesPerTick);
        p.looping = false;
        p.playing = true;
        player.verbose = false;
        player.onBufferSizeChanged(blockFrames);
        player.setSong(song);
    }
    Position &position() const { return song->sequencer()->position; }
};

} // namespace

class TestKeltPlayer : public QObject {
    Q_OBJECT
private slots:
    void blockSizeRequests_data();
    void blockSizeRequests();
    void nodeWithoutTrackLoopsItsFirstPattern();
    void trackRowsAndSharedNode();
    void rowsAppliedOncePerTickDespiteWindowEdits();
    void positionSignalsOnlyOnCrossings();
    void stopsAtSequenceEnd();
    void statusEveryTwentyBlocks();
    void statusFollowsRunSwitch();
    void topologyChangeRebuildsPlan();
    void smallerBlockAfterLargerPlaysWholeBlocks();
    void nullSongRendersNothing();
    void withoutDeviceAdvancesAtRealTime();
    void contextQueriesGuardZeroSizes();
    void muteAndSolo_data();
    void muteAndSolo();
    void stopReleasesEveryVoice();
    void everyRowHeardAtAnyBlockSize_data();
    void everyRowHeardAtAnyBlockSize();
    void renderingAllocatesNothing();
    void stoppedSongStartsNoNote();
    void silenceReleasesAStoppedSongsVoices();
};

void TestKeltPlayer::blockSizeRequests_data()
{
    QTest::addColumn<qlonglong>("request");
    QTest::addColumn<qlonglong>("size");
    QTest::addColumn<int>("emitted");
    QTest::newRow("too small") << 10LL << 64LL << 1;
    QTest::newRow("too large") << 100000LL << 8192LL << 1;
    QTest::newRow("unchanged") << 1024LL << 1024LL << 0;
    QTest::newRow("in range") << 300LL << 300LL << 1;
}

void TestKeltPlayer::blockSizeRequests()
{
    QFETCH(qlonglong, request);
    QFETCH(qlonglong, size);
    QFETCH(int, emitted);
    KeltPlayer player;
    player.verbose = false;
    QSignalSpy spy(&player, &KeltPlayer::bufferSampleCountChanged);
    player.onBufferSizeChanged(request);
    QCOMPARE(player.bufferSize, size);
    QCOMPARE(int(player.mixBuffer.sampleCount), int(size));
    QCOMPARE(spy.size(), emitted);
    if (emitted)
        QCOMPARE(spy.first().first().toLongLong(), size);
}

void TestKeltPlayer::nodeWithoutTrackLoopsItsFirstPattern()
{
    Fixture f;
    f.position().samplesPerTick = 64;
    f.position().playPos.sample = 21 * 64; // tick 21: row 5 of 16
    f.player.renderBlock();
    QCOMPARE(f.processor().playerRows.size(), 1);
    QCOMPARE(f.processor().playerRows.first().serial, 21);
    QCOMPARE(f.processor().playerRows.first().value, 105u);
}

void TestKeltPlayer::trackRowsAndSharedNode()
{
    Fixture f;
    auto pattern = std::make_shared<Pattern>(QStringLiteral("01"), f.tone, 4);
    pattern->setRow(1, std::make_shared<Row>(Row{7}));
    f.tone->addPattern(pattern);
    auto other = std::make_shared<Pattern>(QStringLiteral("02"), f.tone, 4);
    other->setRow(1, std::make_shared<Row>(Row{9}));
    f.tone->addPattern(other);
    f.song->sequencer()->addTrack(f.tone);
    f.song->sequencer()->addTrack(f.tone);
    f.song->sequencer()->tracks.at(1)->setPattern(2, pattern);
    f.song->sequencer()->tracks.at(2)->setPattern(2, other);
    f.position().samplesPerTick = 64;
    f.position().playPos.sample = 3 * 64; // tick 3: row 1 of the entries at tick 2
    f.player.renderBlock();
    // The first track's row wins; the second carries the same serial.
    QCOMPARE(f.processor().playerRows.size(), 1);
    QCOMPARE(f.processor().playerRows.first().value, 7u);
    // The node now has tracks: its first pattern no longer loops on its own.
    f.position().playPos.sample = 10 * 64;
    f.player.renderBlock();
    QCOMPARE(f.processor().playerRows.size(), 1);
}

void TestKeltPlayer::rowsAppliedOncePerTickDespiteWindowEdits()
{
    Fixture f;
    f.position().samplesPerTick = 100000; // every block stays in tick 0
    f.player.renderBlock();
    QCOMPARE(f.processor().playerRows.size(), 1);
    QCOMPARE(f.processor().level, 100.0 / 254.0);
    // A parameter window sets the level: a row with a negative serial.
    f.tone->processor()->setNodeValue(0, 200);
    QCOMPARE(f.processor().level, 200.0 / 254.0);
    for (int i = 0; i < 5; ++i)
        f.player.renderBlock();
    QCOMPARE(f.processor().playerRows.size(), 1);
    QCOMPARE(f.processor().level, 200.0 / 254.0);
}

void TestKeltPlayer::positionSignalsOnlyOnCrossings()
{
    Fixture f;
    f.position().samplesPerTick = 5512;
    f.position().sequenceEnd.sample = 1 << 30;
    f.position().playing = true;
    QSignalSpy spy(&f.player, &KeltPlayer::positionChanged);
    QList<int> crossingBlocks;
    for (int block = 0; block < 20; ++block) {
        const qsizetype before = spy.size();
        const qint64 tick = f.position().playPos.tick();
        f.player.renderBlock();
        QCOMPARE(f.position().playPos.sample, qint64(block + 1) * 1024);
        const bool crossed = f.position().playPos.tick() != tick;
        QCOMPARE(spy.size() - before, crossed ? 1 : 0);
        if (crossed)
            crossingBlocks << block;
    }
    QCOMPARE(crossingBlocks, QList<int>({5, 10, 16}));
    QCOMPARE(spy.last().first().value<Position>().playPos.sample, qint64(17) * 1024);
}

void TestKeltPlayer::stopsAtSequenceEnd()
{
    Fixture f;
    f.position().samplesPerTick = 64;
    f.position().sequenceEnd.sample = 3000;
    f.position().looping = false;
    f.position().playing = true;
    QSignalSpy status(&f.player, &KeltPlayer::engineStatusChanged);
    QSignalSpy ended(&f.player, &KeltPlayer::reachedEnd);
    for (int i = 0; i < 20; ++i)
        f.player.renderBlock();
    QVERIFY(!f.position().playing);
    QCOMPARE(f.position().playPos.sample, qint64(3000));
    QCOMPARE(status.size(), 1);
    QVERIFY(!status.first().first().value<EngineStatus>().playing);
    QCOMPARE(ended.size(), 1);
}

void TestKeltPlayer::statusEveryTwentyBlocks()
{
    Fixture f;
    QSignalSpy status(&f.player, &KeltPlayer::engineStatusChanged);
    for (int i = 0; i < 59; ++i)
        f.player.renderBlock();
    QCOMPARE(status.size(), 2);
    QCOMPARE(status.at(0).first().value<EngineStatus>().buffers, 20u);
    QCOMPARE(status.at(1).first().value<EngineStatus>().buffers, 40u);
    QVERIFY(status.at(1).first().value<EngineStatus>().peakMs >= status.at(1).first().value<EngineStatus>().lastMs);
    f.player.renderMode = 1;
    f.player.renderBlock();
    QCOMPARE(f.player.status.buffers, 59u);
}

void TestKeltPlayer::statusFollowsRunSwitch()
{
    Fixture f;
    QSignalSpy status(&f.player, &KeltPlayer::engineStatusChanged);
    // Without a device the player warns and still runs at real time.
    QTest::ignoreMessage(QtWarningMsg, "DeviceSubgraph::start: not configured");
    f.player.setRunning(true);
    QCOMPARE(status.size(), 1);
    QVERIFY(status.last().first().value<EngineStatus>().running);
    QTest::ignoreMessage(QtWarningMsg, "DeviceSubgraph::start: not configured");
    f.player.setRunning(true);
    QCOMPARE(status.size(), 1);
    f.player.setRunning(false);
    QCOMPARE(status.size(), 2);
    QVERIFY(!status.last().first().value<EngineStatus>().running);
    f.player.setRunning(false);
    QCOMPARE(status.size(), 2);
}

void TestKeltPlayer::topologyChangeRebuildsPlan()
{
    Fixture f;
    f.player.verbose = true;
    f.player.renderBlock();
    const double heard = f.player.mixBuffer.data[10];
    QVERIFY(heard != 0.0);
    f.song->graph()->removeConnection(f.song->graph()->connections.first());
    QTest::ignoreMessage(QtDebugMsg, "Topology adjusted");
    f.player.renderBlock();
    QVERIFY(!f.song->graph()->topologyDirty);
    for (qint64 i = 0; i < f.player.bufferSize; ++i)
        QCOMPARE(f.player.mixBuffer.data[i], 0.0);
}

void TestKeltPlayer::smallerBlockAfterLargerPlaysWholeBlocks()
{
    Fixture f;
    f.player.onBufferSizeChanged(2048);
    f.player.renderBlock();
    f.player.onBufferSizeChanged(512);
    f.player.renderBlock();
    QCOMPARE(f.processor().blockFrames, QList<uint64_t>({2048, 512}));
    // The 512 samples played continue the tone where the 2048 ended.
    const double step = 2.0 * std::numbers::pi * 1000.0 / 44100.0;
    const double level = 0.5 * 100.0 / 254.0;
    QVERIFY(qAbs(f.player.mixBuffer.data[511] - level * std::sin(step * (2048 + 511))) < 1e-9);
}

void TestKeltPlayer::nullSongRendersNothing()
{
    Fixture f;
    f.player.setSong(nullptr);
    QVERIFY(!f.player.graph && !f.player.sequencer);
    f.player.renderBlock();
    f.player.tick();
    QCOMPARE(f.player.status.buffers, 0u);
}

void TestKeltPlayer::withoutDeviceAdvancesAtRealTime()
{
    Fixture f;
    f.position().samplesPerTick = 64;
    f.position().sequenceEnd.sample = qint64(1) << 40;
    f.position().playing = true;
    QTest::ignoreMessage(QtWarningMsg, "DeviceSubgraph::start: not configured");
    QElapsedTimer clock;
    clock.start();
    f.player.setRunning(true);
    const auto played = [&] { return double(f.position().playPos.sample) / 44100.0; };
    // It advances on its own; a loaded machine may take longer, but it never races ahead.
    QTRY_VERIFY_WITH_TIMEOUT(played() >= 0.5, 30000);
    f.player.setRunning(false);
    const double seconds = double(clock.elapsed()) / 1000.0;
    QVERIFY2(played() <= seconds + 0.05, qPrintable(QString("%1 s played in %2 s").arg(played()).arg(seconds)));
}

void TestKeltPlayer::contextQueriesGuardZeroSizes()
{
    Position position;
    position.samplesPerTick = 0;
    position.ticksPerStep = 0;
    position.playPos.sample = 1000;
    kelt::Context context;
    context.position = &position;
    QCOMPARE(context.playTick(), 0);
    QCOMPARE(context.playStep(), 0);
    QCOMPARE(context.sequenceStep(), 0);
    QCOMPARE(context.playSample(), 1000);

    position.samplesPerTick = 10;
    position.ticksPerStep = 10;
    position.sequenceBegin.sample = 0;
    position.sequenceEnd.sample = 1000;  // step 10
    position.loopBegin.sample = 400;     // step 4
    position.playPos.sample = 1300;      // step 13: 4 + (13 - 10) % 6
    QCOMPARE(context.sequenceStep(), 7);
    position.playPos.sample = 500;
    QCOMPARE(context.sequenceStep(), 5);
}

void TestKeltPlayer::muteAndSolo_data()
{
    QTest::addColumn<QStringList>("muted");
    QTest::addColumn<QStringList>("soloed");
    QTest::addColumn<QStringList>("heard");
    const QStringList all{"A", "B", "C"};
    QTest::newRow("neither") << QStringList() << QStringList() << all;
    QTest::newRow("muted source") << QStringList{"A"} << QStringList() << QStringList{"B", "C"};
    QTest::newRow("muted effect silences its source") << QStringList{"Amp"} << QStringList() << QStringList{"A", "C"};
    QTest::newRow("muted output") << QStringList{"Out"} << QStringList() << QStringList();
    QTest::newRow("soloed source") << QStringList() << QStringList{"A"} << QStringList{"A"};
    QTest::newRow("soloed effect keeps its source") << QStringList() << QStringList{"Amp"} << QStringList{"B"};
    QTest::newRow("soloed source through effect") << QStringList() << QStringList{"B"} << QStringList{"B"};
    QTest::newRow("two soloed") << QStringList() << QStringList{"A", "C"} << QStringList{"A", "C"};
    QTest::newRow("soloed output hears everything") << QStringList() << QStringList{"Out"} << all;
    QTest::newRow("muted wins over soloed") << QStringList{"A"} << QStringList{"A"} << QStringList();
    QTest::newRow("muted source of soloed effect") << QStringList{"B"} << QStringList{"Amp"} << QStringList();
    QTest::newRow("muted other branch under solo") << QStringList{"C"} << QStringList{"A"} << QStringList{"A"};
}

void TestKeltPlayer::muteAndSolo()
{
    QFETCH(QStringList, muted);
    QFETCH(QStringList, soloed);
    QFETCH(QStringList, heard);
    MixFixture f;
    QCOMPARE(f.heard(), QStringList({"A", "B", "C"}));
    for (const QString &name : muted)
        f.nodes.value(name)->setMute(true);
    for (const QString &name : soloed)
        f.nodes.value(name)->setSolo(true);
    // Switched while the song renders, as the node menu and the mixer do.
    QCOMPARE(f.heard(), heard);
    // A rebuilt plan keeps them.
    f.song->graph()->topologyDirty = true;
    QCOMPARE(f.heard(), heard);
    for (const auto &node : f.nodes) {
        node->setMute(false);
        node->setSolo(false);
    }
    QCOMPARE(f.heard(), QStringList({"A", "B", "C"}));
}

void TestKeltPlayer::stopReleasesEveryVoice()
{
    SawFixture f;
    f.position().playing = true;
    QVERIFY(f.blockPeak() > 0.05);
    for (int i = 0; i < 20; ++i)
        f.player.renderBlock();
    QVERIFY(f.blockPeak() > 0.05);
    const qint64 stoppedAt = f.position().playPos.sample;
    f.position().playing = false;
    // The Saw's release is 5 ms: silent from the second block on, and it stays so.
    f.player.renderBlock();
    for (int i = 0; i < 20; ++i)
        QCOMPARE(f.blockPeak(), 0.0);
    QCOMPARE(f.position().playPos.sample, stoppedAt);
    // Also when the graph changes while stopped (the plan is rebuilt).
    auto other = std::make_shared<kelt::Node>(f.song, QStringLiteral("Other"), QStringLiteral("Saw"), QPointF());
    f.song->graph()->addNode(other);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(f.blockPeak(), 0.0);
    // Playing again from the same place sounds the note at once.
    f.position().playPos.sample = 0;
    f.position().playing = true;
    QVERIFY(f.blockPeak() > 0.05);

    // A song that stops at its end releases too.
    f.position().sequenceEnd.sample = f.position().playPos.sample + 3000;
    f.position().looping = false;
    for (int i = 0; i < 4; ++i)
        f.player.renderBlock();
    QVERIFY(!f.position().playing);
    f.player.renderBlock();
    QCOMPARE(f.blockPeak(), 0.0);
}

namespace {

// The pitch of a sine over [first, first + frames) of the block, from its rising zero
// crossings, as the nearest note number (69 is A-4 at 440 Hz); -1 when it is silent.
int noteOf(const QVector<double> &samples, qint64 first, qint64 frames, int rate)
{
    double firstCrossing = -1.0;
    double lastCrossing = -1.0;
    int crossings = 0;
    for (qint64 i = first + 1; i < first + frames; ++i) {
        const double a = samples.at(i - 1);
        const double b = samples.at(i);
        if (a < 0.0 && b >= 0.0 && b - a > 1e-3) {
            const double at = double(i - 1) + (-a) / (b - a);
            if (firstCrossing < 0.0)
                firstCrossing = at;
            lastCrossing = at;
            ++crossings;
        }
    }
    if (crossings < 3)
        return -1;
    const double frequency = double(crossings - 1) * rate / (lastCrossing - firstCrossing);
    return int(std::lround(69.0 + 12.0 * std::log2(frequency / 440.0)));
}

} // namespace

// A chromatic run of sixteen one-row notes on a sine at 120 beats per minute and 16 ticks per
// beat (1378-sample ticks): every block size the configuration window offers plays every note,
// in order, from the first sample of its tick on.
void TestKeltPlayer::everyRowHeardAtAnyBlockSize_data()
{
    QTest::addColumn<qint64>("blockFrames");
    for (const qint64 frames : {256, 1024, 4096, 8192})
        QTest::addRow("%lld frames", frames) << frames;
}

void TestKeltPlayer::everyRowHeardAtAnyBlockSize()
{
    QFETCH(qint64, blockFrames);
    ChromaticRun run(blockFrames);
    QCOMPARE(run.position().samplesPerTick, 1378);
    const qint64 tick = run.position().samplesPerTick;
    QVector<double> rendered;
    while (rendered.size() < 16 * tick) {
        run.player.renderBlock();
        for (qint64 i = 0; i < run.player.bufferSize; ++i)
            rendered.append(run.player.mixBuffer.data[i]);
    }
    QVERIFY(!run.position().playing);

    // Each tick's pitch, from a few samples after it begins to a few before it ends.
    QList<int> heard;
    for (int t = 0; t < 16; ++t)
        heard << noteOf(rendered, t * tick + 4, tick - 8, 44100);
    QCOMPARE(heard, run.written);
}

// Once the first blocks have run, rendering allocates nothing: not for the pieces of a block,
// the rows of a playing or a stopped song, its end, a new start nor Stop.
void TestKeltPlayer::renderingAllocatesNothing()
{
#ifndef VANTOR_COUNTS_ALLOCATIONS
    QSKIP("allocations are not counted in this build");
#else
    ChromaticRun run(8192);
    run.position().looping = true;
    for (int i = 0; i < 4; ++i)
        run.player.renderBlock();
    vantor::test::countedAllocations = 0;
    vantor::test::countingAllocations = true;
    for (int i = 0; i < 8; ++i)
        run.player.renderBlock();
    run.position().playing = false;
    run.player.renderBlock();
    run.position().playPos.sample += 3 * run.position().samplesPerTick;
    run.player.renderBlock();
    run.player.silence();
    run.player.renderBlock();
    run.position().playing = true;
    run.position().looping = false;
    for (int i = 0; i < 8; ++i)
        run.player.renderBlock();
    vantor::test::countingAllocations = false;
    QVERIFY(!run.position().playing);
    QCOMPARE(vantor::test::countedAllocations, 0L);
#endif
}

// A stopped song applies the rows under its position without their notes: at the start, and
// when the position moves (as switching the loop on moves it to the loop start). Playing from
// there sounds the note at once.
void TestKeltPlayer::stoppedSongStartsNoNote()
{
    SawFixture f;
    for (int i = 0; i < 3; ++i)
        QCOMPARE(f.blockPeak(), 0.0);
    f.position().playPos.sample = 16 * f.position().samplesPerTick; // row 0 of the looped pattern
    for (int i = 0; i < 3; ++i)
        QCOMPARE(f.blockPeak(), 0.0);
    f.position().playing = true;
    QVERIFY(f.blockPeak() > 0.05);
}

// Stop while the song is stopped already still releases every voice, such as one a parameter
// window started.
void TestKeltPlayer::silenceReleasesAStoppedSongsVoices()
{
    SawFixture f;
    QCOMPARE(f.blockPeak(), 0.0);
    Processor &saw = *f.saw->processor();
    const Row note{57, 255};
    saw.setTrackValues(note.constData(), int(note.size()), saw.nextSerial--);
    QVERIFY(f.blockPeak() > 0.05);
    QVERIFY(f.blockPeak() > 0.05);
    f.player.silence();
    // The Saw's release is 5 ms: silent from the second block on.
    f.player.renderBlock();
    for (int i = 0; i < 5; ++i)
        QCOMPARE(f.blockPeak(), 0.0);
}

VANTOR_TEST_MAIN(TestKeltPlayer)
#include "tst_keltplayer.moc"
