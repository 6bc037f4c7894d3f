#include "karaoke/app/playback/MediaPlayer.h"
#include "karaoke/app/playback/PipelineLockOrder.h"
#include "media/DeviceManager.h"

#include "common/AudioServer.h"
#include "common/LogCatcher.h"
#include "common/SignalAnalysis.h"
#include "common/TestMain.h"
#include "WavFile.h"

#include <QAudioOutput>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <cmath>

using media::devices::DeviceManager;
using namespace vantor::test;

namespace {

const int kRate = 44100;

// A 16-bit mono WAV file of a sine.

// The sink's identifier as the device lookup takes it.
QString deviceKey(const ScopedNullSink &sink)
{
    return QString::fromLatin1(sink.name().toUtf8().toHex());
}

struct Take {
    QVector<float> samples;
    int endOfMedia = 0;
    qint64 duration = -1;
};

// Plays the file through the player into the sink and records the sink's monitor until the
// media ends and the player has stopped.
Take playAndRecord(MediaPlayer &player, const ScopedNullSink &sink, const QString &file)
{
    Take take;
    MonitorRecorder recorder(sink.name(), kRate, 2);
    if (!recorder.start())
        return take;
    QSignalSpy ended(&player, &MediaPlayer::endOfMedia);
    QSignalSpy stopped(&player, &MediaPlayer::stopped);
    QSignalSpy duration(&player, &MediaPlayer::durationChanged);
    player.prepare(QUrl::fromLocalFile(file));
    player.play();
    QTest::qWaitFor([&] {
        recorder.drain();
        return !ended.isEmpty() && !stopped.isEmpty();
    }, 60000);
    // Let the tail reach the monitor.
    const qsizetype atEnd = recorder.samples().size();
    QTest::qWaitFor([&] {
        recorder.drain();
        return recorder.samples().size() >= atEnd + kRate / 2 * 2;
    }, 10000);
    recorder.stop();
    take.samples = recorder.samples();
    take.endOfMedia = int(ended.size());
    for (const QList<QVariant> &args : duration)
        if (args.at(0).toLongLong() > 0)
            take.duration = args.at(0).toLongLong();
    return take;
}

// Level (RMS) of the tone: the median over the take's loud 1024-frame windows, so a short
// dropout of a loaded host changes nothing; 0 when those windows do not hold the 1 kHz tone
// (about 23 upward zero crossings each). The host's mixer may resample the stream by a hair,
// so the tone is known by its crossings rather than by a narrow filter.
double toneLevel(const QVector<float> &samples)
{
    const int window = 1024;
    const int frames = int(samples.size() / 2);
    QVector<double> levels;
    QVector<int> crossings;
    double loudest = 0.0;
    for (int f = 0; f + window <= frames; f += window)
        loudest = std::max(loudest, rms(samples, 2, 0, f, window));
    for (int f = 0; f + window <= frames; f += window) {
        const double level = rms(samples, 2, 0, f, window);
        if (level < 0.5 * loudest)
            continue;
        int n = 0;
        for (int i = f + 1; i < f + window; ++i)
            n += samples[2 * (i - 1)] < 0.0f && samples[2 * i] >= 0.0f ? 1 : 0;
        levels << level;
        crossings << n;
    }
    // At least a second of tone.
    if (levels.size() < kRate / window)
        return 0.0;
    std::sort(levels.begin(), levels.end());
    std::sort(crossings.begin(), crossings.end());
    const int typical = crossings.at(crossings.size() / 2);
    if (typical < 21 || typical > 26)
        return 0.0;
    return levels.at(levels.size() / 2);
}

} // namespace

class TestMediaPlayerAudio : public QObject {
    Q_OBJECT
    // Qt's media player (GStreamer) can end or silence a playing media when sinks come and go on
    // its server, as other tests' sinks do on the shared one: a server of the test's own.
    ScopedAudioServer server;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void playsAtItsVolume();
    void audioOffIsSilent();
    void missingFileCountsAnError();
    void volumeTable();
    void pauseCancelsPendingPlay();
    void seekLeavesNoSilence();
    void statusFollowsThePlayer();

private:
    std::unique_ptr<ScopedNullSink> sink;
    QTemporaryDir dir;
    QString wav;
};

void TestMediaPlayerAudio::initTestCase()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    if (audioServerAvailable())
        QVERIFY(server.start());
    DeviceManager::instance()->initializeAudio();
    sink = std::make_unique<ScopedNullSink>(QStringLiteral("player"));
    QVERIFY(sink->load());
    QTRY_VERIFY_WITH_TIMEOUT(!DeviceManager::instance()->findAudioOutput(deviceKey(*sink), 0).isNull(), 15000);
    wav = dir.filePath(QStringLiteral("tone.wav"));
    QVERIFY(wavfile::writeSine(wav, 1000.0, 0.5, 3.0));
}

void TestMediaPlayerAudio::cleanupTestCase() { sink.reset(); }

void TestMediaPlayerAudio::playsAtItsVolume()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    MediaPlayer player(false, true);
    LogCatcher log;
    player.onOutputChanged(deviceKey(*sink));
    QCOMPARE(player.device().id(), sink->name().toUtf8());
    QVERIFY(log.contains(QStringLiteral("MEDIAPLAYER DEVICE SET TO:")));

    // The media plugin's pads pass the lock order guard.
    QVERIFY(PipelineLockOrder::install());
    const int padsBefore = PipelineLockOrder::padsAdded();
    const Take full = playAndRecord(player, *sink, wav);
    QCOMPARE(full.endOfMedia, 1);
    QVERIFY(PipelineLockOrder::padsAdded() > padsBefore);
    QVERIFY2(std::abs(full.duration - 3000) <= 50, qPrintable(QString::number(full.duration)));
    // The host's mixer may scale the stream; the tone must be clearly there.
    const double loud = toneLevel(full.samples);
    QVERIFY2(loud > 0.05, qPrintable(QString::number(loud)));

    // Half the volume is 6 dB less; the same media plays again from its start.
    player.setVolume(50);
    const Take half = playAndRecord(player, *sink, wav);
    QCOMPARE(half.endOfMedia, 1);
    const double db = 20.0 * std::log10(toneLevel(half.samples) / loud);
    QVERIFY2(std::abs(db + 6.02) <= 0.5,
             qPrintable(QStringLiteral("%1 dB (a take of %2 s)")
                            .arg(db)
                            .arg(double(half.samples.size()) / 2 / kRate)));
    QCOMPARE(player.errorCount, 0);
}

void TestMediaPlayerAudio::audioOffIsSilent()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    MediaPlayer player(true, false);
    player.onOutputChanged(deviceKey(*sink));
    player.setVolume(100);
    QCOMPARE(player.volume(), 0.0f);
    const Take take = playAndRecord(player, *sink, wav);
    QCOMPARE(take.endOfMedia, 1);
    QVERIFY(take.samples.size() > kRate * 2);
    const int frames = int(take.samples.size() / 2);
    QVERIFY(rms(take.samples, 2, 0, 0, frames) < 1e-4);
}

void TestMediaPlayerAudio::missingFileCountsAnError()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    MediaPlayer player(false, true);
    player.onOutputChanged(deviceKey(*sink));
    LogCatcher log;
    player.prepare(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.wav"))));
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(player.errorCount >= 1, 20000);
    QVERIFY(log.contains(QStringLiteral("MediaPlayer received error: ")));
    // A new media clears the count.
    player.prepare(QUrl::fromLocalFile(wav));
    QCOMPARE(player.errorCount, 0);
    player.stop();
}

void TestMediaPlayerAudio::volumeTable()
{
    MediaPlayer audio(false, true);
    MediaPlayer video(true, false);
    const std::pair<int, float> cases[] = {{100, 1.0f}, {50, 0.5f}, {0, 0.0f}, {25, 0.25f}};
    for (const auto &[volume, linear] : cases) {
        audio.setVolume(volume);
        video.setVolume(volume);
        QCOMPARE(audio.volume(), linear);
        QCOMPARE(video.volume(), 0.0f);
    }
}

// Space at the very start of a round pauses a media that is still loading: it must stay paused
// once loaded (not play under a frozen round), and play when resumed, at once.
void TestMediaPlayerAudio::pauseCancelsPendingPlay()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    MediaPlayer player(false, true);
    player.onOutputChanged(deviceKey(*sink));
    QSignalSpy started(&player, &MediaPlayer::started);
    player.prepare(QUrl::fromLocalFile(wav));
    player.play();
    player.pause();
    QVERIFY(player.settle());
    QTRY_VERIFY_WITH_TIMEOUT(player.mediaStatus() == QMediaPlayer::LoadedMedia, 20000);
    // A second of the sink: the paused media sends nothing.
    MonitorRecorder recorder(sink->name(), kRate, 2);
    QVERIFY(recorder.start());
    QVERIFY(QTest::qWaitFor([&] { recorder.drain(); return recorder.samples().size() >= kRate * 2; }, 30000));
    recorder.stop();
    QVERIFY(rms(recorder.samples(), 2, 0, 0, int(recorder.samples().size() / 2)) < 1e-4);
    QCOMPARE(started.size(), 0);
    QVERIFY(player.playbackState() != QMediaPlayer::PlayingState);
    // The play that comes later is heard at once and plays on (a media that waited loaded
    // must not stay silent for as long as it waited).
    MonitorRecorder played(sink->name(), kRate, 2);
    QVERIFY(played.start());
    played.drain();
    const int playedAt = int(played.samples().size() / 2);
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(player.playbackState(), QMediaPlayer::PlayingState, 20000);
    QVERIFY(QTest::qWaitFor([&] { played.drain(); return played.samples().size() / 2 >= playedAt + kRate * 2; }, 30000));
    played.stop();
    player.stop();
    QVERIFY(player.settle());
    const QVector<float> &take = played.samples();
    const int window = kRate / 100;
    int first = playedAt;
    while (first + window <= playedAt + kRate * 2 && rms(take, 2, 0, first, window) < 0.05)
        first += window;
    const double heardAfterMs = (first - playedAt) * 1000.0 / kRate;
    int silent = 0;
    for (int f = first; f + window <= first + kRate; f += window)
        silent += rms(take, 2, 0, f, window) < 0.05 ? 1 : 0;
    qInfo("heard %.0f ms after the play, then %d silent 10-ms windows in a second", heardAfterMs, silent);
    QVERIFY2(heardAfterMs <= 500.0, qPrintable(QStringLiteral("heard %1 ms after the play").arg(heardAfterMs)));
    QVERIFY2(silent <= 10, qPrintable(QStringLiteral("%1 silent 10-ms windows in a second").arg(silent)));
}

// A jump in a playing media (the round's gap skip) goes on without a gap of silence: the sound
// already sent to the device plays out and the new position follows it.
void TestMediaPlayerAudio::seekLeavesNoSilence()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    QTemporaryDir local;
    const QString longTone = local.filePath(QStringLiteral("long.wav"));
    QVERIFY(wavfile::writeSine(longTone, 1000.0, 0.5, 8.0));
    MediaPlayer player(false, true);
    player.onOutputChanged(deviceKey(*sink));
    MonitorRecorder recorder(sink->name(), kRate, 2);
    QVERIFY(recorder.start());
    player.prepare(QUrl::fromLocalFile(longTone));
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(player.playbackState() == QMediaPlayer::PlayingState && player.position() > 1000, 20000);
    const int seamless = PipelineLockOrder::seamlessSeeks();
    player.setPosition(5000);
    QTRY_VERIFY_WITH_TIMEOUT(player.position() >= 5200, 20000);
    QVERIFY(PipelineLockOrder::seamlessSeeks() > seamless);
    const qsizetype heard = recorder.samples().size();
    QVERIFY(QTest::qWaitFor([&] { recorder.drain(); return recorder.samples().size() >= heard + kRate; }, 30000));
    recorder.stop();
    player.stop();
    // From the tone's first sound to the end of the take, no 10 ms window is silent.
    const QVector<float> &take = recorder.samples();
    const int frames = int(take.size() / 2);
    const int window = kRate / 100;
    int first = 0;
    while (first + window <= frames && rms(take, 2, 0, first, window) < 0.05)
        first += window;
    QVERIFY(first + window < frames);
    // A flushing seek drops what the output holds (over 100 ms); a busy host may miss a block
    // now and then (10 ms). The longest run of silent windows tells them apart.
    int silent = 0;
    int run = 0;
    int longest = 0;
    for (int f = first; f + window <= frames; f += window) {
        const bool quiet = rms(take, 2, 0, f, window) < 0.05;
        silent += quiet ? 1 : 0;
        run = quiet ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    qInfo("%d silent windows of 10 ms, at most %d in a row", silent, longest);
    QVERIFY2(longest <= 2, qPrintable(QStringLiteral("%1 silent windows of 10 ms in a row").arg(longest)));
}

// The window's view of the media's status ends where the player's does: a play that waited for
// the media to load reports its own status after the load's, not before it (a round reading
// "loaded" or "ended" after its media started playing would act on a state long gone).
void TestMediaPlayerAudio::statusFollowsThePlayer()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    QTemporaryDir local;
    const QString longTone = local.filePath(QStringLiteral("long.wav"));
    QVERIFY(wavfile::writeSine(longTone, 1000.0, 0.5, 8.0));
    MediaPlayer player(false, true);
    player.onOutputChanged(deviceKey(*sink));
    for (int round = 0; round < 2; ++round) {
        player.prepare(QUrl::fromLocalFile(longTone));
        player.play();
        // The reports come in the order sent: the load's are in before any position.
        QTRY_VERIFY_WITH_TIMEOUT(player.playbackState() == QMediaPlayer::PlayingState && player.position() > 0, 20000);
        QCOMPARE(player.mediaStatus(), QMediaPlayer::BufferedMedia);
        player.stop();
        QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), QMediaPlayer::LoadedMedia, 20000);
        QCOMPARE(player.playbackState(), QMediaPlayer::StoppedState);
    }
}

VANTOR_TEST_MAIN(TestMediaPlayerAudio)
#include "tst_mediaplayer_audio.moc"
