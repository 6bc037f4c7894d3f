// The song player on the test audio server: a tone node into Output plays into a null sink.
#include "common/TestMain.h"
#include "TestTone.h"
#include "common/AudioServer.h"
#include "common/SignalAnalysis.h"

#include "media/DeviceManager.h"
#include "media/AudioOutputNode.h"
#include "media/DeviceSubgraph.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/player/KeltPlayer.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/Song.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

using namespace vantor::test;

namespace {
// Loads `sink`, waits until the device manager lists it, and builds a song whose tone node feeds
// Output.
bool toneSongOnSink(ScopedNullSink &sink, QAudioDevice &device, std::shared_ptr<Song> &song)
{
    TestTone::registerOnce();
    if (!sink.load())
        return false;
    device = sink.waitForDevice();
    if (device.isNull())
        return false;
    QElapsedTimer listed;
    listed.start();
    while (media::devices::DeviceManager::instance()->findAudioOutput(QString::fromLatin1(device.id())).isNull()) {
        if (listed.elapsed() > 10000)
            return false;
        QTest::qWait(20);
    }
    song = Song::createDefault(16);
    auto tone = std::make_shared<kelt::Node>(song, QStringLiteral("Tone"), QStringLiteral("TestTone"), QPointF());
    song->graph()->addNode(tone);
    return song->graph()->connect(tone, song->graph()->nodes().first()).ok;
}
} // namespace

class TestKeltPlayerAudio : public QObject {
    Q_OBJECT
private slots:
    void playsSongIntoSink();
    void unknownNameFallsBackToACompatibleDevice();
    void statusCountsTheUnderrunsOfTheRun();
};

void TestKeltPlayerAudio::playsSongIntoSink()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedNullSink sink(QStringLiteral("player"), 44100, 2, QStringLiteral("float32le"));
    QAudioDevice device;
    std::shared_ptr<Song> song;
    QVERIFY(toneSongOnSink(sink, device, song));
    Position &position = song->sequencer()->position;
    position.sequenceEnd.sample = qint64(1) << 40;
    position.playing = true;

    KeltPlayer player;
    player.verbose = false;
    player.onOutputChanged(device.description());
    // The output is set up on its own thread: wait for the answer.
    QTRY_COMPARE_WITH_TIMEOUT(player.deviceSubgraph->device().id(), device.id(), 20000);
    QCOMPARE(player.format.sampleRate(), 44100);
    player.setSong(song);

    MonitorRecorder recorder(sink.name(), 44100, 2);
    QVERIFY(recorder.start());
    QElapsedTimer clock;
    clock.start();
    player.setRunning(true);
    auto recordedFrames = [&] {
        recorder.drain();
        return int(recorder.samples().size() / 2);
    };
    // The sink's monitor records from the start, sound or not: the song's own half second is
    // waited for too, as a loaded machine may take a while to start it.
    QTRY_VERIFY_WITH_TIMEOUT(recordedFrames() > 44100 && position.playPos.sample >= 44100 / 2, 20000);
    const double seconds = double(clock.elapsed()) / 1000.0;
    const qint64 played = position.playPos.sample;
    player.setRunning(false);
    recorder.stop();

    // The device paces the song: the position follows the sink's clock, not the timer's ticks.
    QVERIFY2(played <= qint64((seconds + 0.5) * 44100), qPrintable(QString::number(played)));
    QVERIFY2(played >= 44100 / 2, qPrintable(QString::number(played)));

    // Judged on the take's best quarter second (after the first one): a loaded machine may
    // starve the device now and then, which is not what this looks at.
    const QVector<float> &samples = recorder.samples();
    const int window = 44100 / 4;
    const int from = strongestToneWindow(samples, 2, window, window, 44100 / 40, 1000.0, 44100);
    QVERIFY(from >= 0);
    double levels[2];
    for (int channel = 0; channel < 2; ++channel) {
        levels[channel] = toneAmplitude(samples, 2, channel, from, window, 1000.0, 44100);
        QVERIFY2(levels[channel] > 0.05, qPrintable(QString::number(levels[channel])));
        // Nothing but the tone: its component carries the signal's energy.
        const double total = rms(samples, 2, channel, from, window);
        QVERIFY2(std::abs(total - levels[channel] / std::sqrt(2.0)) < 0.02 * levels[channel] + 1e-3,
                 qPrintable(QString("%1 %2").arg(total).arg(levels[channel])));
    }
    QVERIFY(std::abs(levels[0] - levels[1]) < 1e-3);
    QCOMPARE(player.status.underruns, player.deviceSubgraph->output()->underruns());
}

void TestKeltPlayerAudio::unknownNameFallsBackToACompatibleDevice()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    KeltPlayer player;
    player.verbose = false;
    player.onOutputChanged(QString()); // falls back to the first device that takes the format
    QTRY_VERIFY_WITH_TIMEOUT(player.deviceSubgraph->output(), 20000);
    // A name that matches nothing falls back the same way.
    player.onOutputChanged(QStringLiteral("no such device at all"));
    QTRY_VERIFY_WITH_TIMEOUT(player.deviceSubgraph->output(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!player.deviceSubgraph->device().isNull(), 20000);
    QCOMPARE(player.format.channelCount(), 2);
    QCOMPARE(player.format.sampleFormat(), QAudioFormat::Int16);
    QCOMPARE(player.format.sampleRate(), 44100);
}

// The engine status counts the gaps of the current run: a run that starved leaves nothing on
// the next one, which starts at 0 and counts only what its output adds.
void TestKeltPlayerAudio::statusCountsTheUnderrunsOfTheRun()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedNullSink sink(QStringLiteral("runs"), 44100, 2, QStringLiteral("float32le"));
    QAudioDevice device;
    std::shared_ptr<Song> song;
    QVERIFY(toneSongOnSink(sink, device, song));
    KeltPlayer player;
    player.verbose = false;
    player.onOutputChanged(device.description());
    QTRY_COMPARE_WITH_TIMEOUT(player.deviceSubgraph->device().id(), device.id(), 20000);
    player.setSong(song);
    QSignalSpy reports(&player, &KeltPlayer::engineStatusChanged);

    // The window thread stalls for a second while the song plays: the device runs dry.
    player.setRunning(true);
    const std::shared_ptr<media::audio::AudioOutputNode> output = player.deviceSubgraph->output();
    QVERIFY(output);
    QTRY_VERIFY_WITH_TIMEOUT(output->processedSamples() > 44100, 20000);
    QElapsedTimer stall;
    stall.start();
    while (stall.elapsed() < 1000) {
    }
    QTRY_VERIFY_WITH_TIMEOUT(output->underruns() > 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(player.status.underruns > 0, 20000);
    player.setRunning(false);
    // Stopped on its own thread: nothing counts from here on.
    QTRY_VERIFY_WITH_TIMEOUT(!output->isStarted(), 20000);
    const uint64_t before = output->underruns();
    reports.clear();
    player.setRunning(true);
    QVERIFY(!reports.isEmpty());
    const EngineStatus first = reports.first().first().value<EngineStatus>();
    QVERIFY(first.running);
    QCOMPARE(first.underruns, uint64_t(0));
    // Later reports: what the output counted since the run began.
    QTRY_VERIFY_WITH_TIMEOUT(reports.size() > 3, 20000);
    bool compared = false;
    for (int attempt = 0; attempt < 50 && !compared; ++attempt) {
        const uint64_t from = output->underruns();
        const uint64_t buffers = player.status.buffers;
        QTRY_VERIFY_WITH_TIMEOUT(player.status.buffers > buffers, 20000);
        const uint64_t shown = player.status.underruns;
        if (output->underruns() != from)
            continue;
        QCOMPARE(shown, from - before);
        compared = true;
    }
    QVERIFY(compared);
    player.setRunning(false);
}

VANTOR_TEST_MAIN(TestKeltPlayerAudio)
#include "tst_keltplayer_audio.moc"
