#include "common/TestMain.h"
#include "editor/PeldEngine.h"

#include "EditorTestTools.h"

#include "common/AudioServer.h"
#include "common/SignalAnalysis.h"

#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <cmath>

using namespace vantor::test;

namespace {

constexpr int rate = 44100;

// Writes a tone of the given length into channel c of a track, from frame `from`.
void writeTone(QList<float> &channel, qint64 from, qint64 frames, double frequency, double amplitude)
{
    if (channel.size() < from + frames)
        channel.resize(from + frames);
    for (qint64 i = 0; i < frames; ++i)
        channel[from + i] = float(amplitude * std::sin(2.0 * M_PI * frequency * double(i) / rate));
}

// Frames in the longest run of 1024-frame windows in which the tone is clearly present, or in
// all such windows together.
int toneSpan(const QVector<float> &rec, int channels, double frequency, bool total = false)
{
    const int window = 1024;
    const int frames = int(rec.size() / channels);
    int best = 0;
    int run = 0;
    for (int f = 0; f + window <= frames; f += window) {
        if (toneAmplitude(rec, channels, 0, f, window, frequency, rate) > 0.1) {
            run += window;
            best = total ? best + window : std::max(best, run);
        } else {
            run = 0;
        }
    }
    return best;
}

double toneOver(const QVector<float> &rec, int channel, double frequency)
{
    return toneAmplitude(rec, 2, channel, 0, int(rec.size() / 2), frequency, rate);
}

} // namespace

class TestEngineAudio : public QObject {
    Q_OBJECT

private:
    // The engine plays into the default sink: a server of the test's own keeps every other
    // test's sound out of its recordings.
    ScopedAudioServer server;

    // Plays from the cursor until the engine has stopped and sounded out, or for at most maxMs,
    // and returns what the sink played meanwhile.
    QVector<float> playAndRecord(PeldEngine &engine, int maxMs)
    {
        MonitorRecorder recorder(sinkName(), rate, 2);
        if (!recorder.start())
            return {};
        // Recording runs once the monitor delivers, silence included.
        if (!QTest::qWaitFor([&] {
                recorder.drain();
                return !recorder.samples().isEmpty();
            }, 20000))
            return {};
        engine.startPlayback();
        if (!engine.isPlaying())
            return {};
        QElapsedTimer clock;
        clock.start();
        while ((engine.isPlaying() || engine.isDraining()) && clock.elapsed() < maxMs)
            QTest::qWait(20);
        engine.stopPlayback();
        // The device and the monitor lag behind: half a second more of the monitor holds the tail.
        recorder.drain();
        const qsizetype atStop = recorder.samples().size();
        const bool tail = QTest::qWaitFor([&] {
            recorder.drain();
            return recorder.samples().size() >= atStop + rate;
        }, 20000);
        recorder.stop();
        if (!tail)
            return {};
        return recorder.samples();
    }

private slots:
    void initTestCase()
    {
        VANTOR_REQUIRE_AUDIO_SERVER();
        QVERIFY(server.start());
    }

    // Two tracks (one per tone): mute and solo decide which tones reach which side.
    void playsTheMix_data()
    {
        QTest::addColumn<bool>("monoMuted");
        QTest::addColumn<bool>("monoSolo");
        QTest::addColumn<bool>("stereoMuted");
        QTest::addColumn<bool>("stereoSolo");
        QTest::addColumn<bool>("hearMono");
        QTest::addColumn<bool>("hearStereo");
        QTest::newRow("both") << false << false << false << false << true << true;
        QTest::newRow("mono muted") << true << false << false << false << false << true;
        QTest::newRow("stereo soloed") << false << false << false << true << false << true;
        QTest::newRow("solo wins over mute") << false << true << true << true << true << true;
        QTest::newRow("all muted") << true << false << true << false << false << false;
    }

    void playsTheMix()
    {
        QFETCH(bool, monoMuted);
        QFETCH(bool, monoSolo);
        QFETCH(bool, stereoMuted);
        QFETCH(bool, stereoSolo);
        QFETCH(bool, hearMono);
        QFETCH(bool, hearStereo);

        const PeldProjectPtr p = createProject(rate);
        const AudioTrackPtr mono = p->addTrack(QString(), 1);
        writeTone(mono->channels[0], 0, rate / 2, 523, 0.3);
        mono->muted = monoMuted;
        mono->solo = monoSolo;
        // The second track sounds on the right only.
        const AudioTrackPtr stereo = p->addTrack(QString(), 2);
        stereo->channels[0] = QList<float>(rate / 2, 0.0f);
        writeTone(stereo->channels[1], 0, rate / 2, 1237, 0.3);
        stereo->muted = stereoMuted;
        stereo->solo = stereoSolo;

        PeldEngine engine;
        engine.setProject(p);
        QSignalSpy stopped(&engine, &PeldEngine::playbackStopped);
        QSignalSpy position(&engine, &PeldEngine::positionChanged);
        QSignalSpy monitor(&engine, &PeldEngine::monitor);
        const QVector<float> rec = playAndRecord(engine, 5000);
        QVERIFY(!rec.isEmpty());
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(position.count(), 1);
        QVERIFY(monitor.count() >= (rate / 2) / PeldEngine::blockFrames);
        QVERIFY(!p->timeline.playing);
        QVERIFY(p->timeline.play.position >= rate / 2);

        auto heard = [&](int channel, double f) { return toneOver(rec, channel, f) > 0.02; };
        QCOMPARE(heard(0, 523), hearMono);
        QCOMPARE(heard(1, 523), hearMono);
        QVERIFY(!heard(0, 1237));
        QCOMPARE(heard(1, 1237), hearStereo);
    }

    // The end of a project is heard in full: what the ring and the device held is not cut.
    void playsToTheEnd()
    {
        const PeldProjectPtr p = createProject(rate);
        writeTone(p->addTrack(QString(), 1)->channels[0], 0, rate / 2, 661, 0.4);
        PeldEngine engine;
        engine.setProject(p);
        const QVector<float> rec = playAndRecord(engine, 5000);
        QVERIFY(!rec.isEmpty());
        // Counted over every window that holds it: a loaded machine may delay part of the tone,
        // which costs a window at each side of the pause, while a cut end loses what the ring
        // and the device held, several windows.
        const int span = toneSpan(rec, 2, 661, true);
        QVERIFY2(span >= rate / 2 - 3 * 1024, qPrintable(QString("tone heard for %1 frames").arg(span)));
    }

    // A loop over the selection repeats it and never reaches the rest of the track.
    void loopsTheSelection()
    {
        const PeldProjectPtr p = createProject(rate);
        QList<float> &c = p->addTrack(QString(), 1)->channels[0];
        const double tones[] = {311, 523, 733, 947};
        const int segment = rate / 4;
        for (int s = 0; s < 4; ++s)
            writeTone(c, s * segment, segment, tones[s], 0.4);
        TimelineState &t = p->timeline;
        t.selectionStart = 2 * segment;
        t.selectionEnd = segment;
        t.loopStart = segment;
        t.loopEnd = 2 * segment;
        t.looping = true;
        t.cursor.position = segment;

        PeldEngine engine;
        engine.setProject(p);
        const QVector<float> rec = playAndRecord(engine, 2500);
        QVERIFY(!rec.isEmpty());
        QVERIFY(!p->timeline.playing);
        // Repeated well past the loop's own length.
        QVERIFY2(toneSpan(rec, 2, 523, true) > 3 * segment, qPrintable(QString::number(toneSpan(rec, 2, 523, true))));
        QVERIFY(toneOver(rec, 0, 311) < 0.01);
        QVERIFY(toneOver(rec, 0, 947) < 0.01);
        // Blocks may run up to a block past the loop's end.
        QVERIFY(toneOver(rec, 0, 733) < 0.3 * toneOver(rec, 0, 523));
    }

    // A new start plays from its own position, not what a stopped playback left in the ring.
    void restartPlaysNoStaleAudio()
    {
        const PeldProjectPtr p = createProject(rate);
        QList<float> &c = p->addTrack(QString(), 1)->channels[0];
        writeTone(c, 0, 2 * rate, 419, 0.4);
        writeTone(c, 2 * rate, 2 * rate, 877, 0.4);

        PeldEngine engine;
        engine.setProject(p);
        engine.startPlayback();
        QVERIFY(engine.isPlaying());
        // Played long enough to fill the ring and the device.
        QTRY_VERIFY_WITH_TIMEOUT(p->timeline.play.position >= rate / 2, 20000);
        engine.stopPlayback();
        QVERIFY(!engine.isPlaying());
        // What the device already held when playback stopped plays out: wait until the sink
        // is quiet, so only a new start could bring the earlier audio back.
        {
            MonitorRecorder quiet(sinkName(), rate, 2);
            QVERIFY(quiet.start());
            QTRY_VERIFY_WITH_TIMEOUT((quiet.drain(), quiet.samples().size() >= rate / 5 * 2
                                      && toneAmplitude(quiet.samples(), 2, 0, int(quiet.samples().size() / 2) - rate / 10,
                                                       rate / 10, 419, rate) < 0.01), 30000);
            quiet.stop();
        }

        p->timeline.cursor.position = 2 * rate;
        const QVector<float> rec = playAndRecord(engine, 1500);
        QVERIFY(!rec.isEmpty());
        QVERIFY(toneOver(rec, 0, 877) > 0.02);
        QVERIFY2(toneSpan(rec, 2, 419) == 0, "audio of the earlier playback was heard");
    }

    // Recording from the default input (the pipe source) fills a new mono track.
    void recordsTheInput()
    {
        const PeldProjectPtr p = createProject(rate);
        PeldEngine engine;
        engine.setProject(p);
        QSignalSpy structure(&engine, &PeldEngine::structureChanged);
        engine.startRecording();
        QVERIFY(engine.isRecording());
        QCOMPARE(structure.count(), 1);
        QCOMPARE(p->tracks.size(), 1);
        const AudioTrackPtr track = p->tracks.first();
        QCOMPARE(track->name, QString("Recording"));
        QCOMPARE(track->channelCount, 1);
        QCOMPARE(engine.recordTarget(), track);
        QVERIFY(p->timeline.recording);

        // A known signal into the input the engine took: the pipe source is fed in real time in
        // 100 ms pieces; the monitor source (Qt 6.4 may report it as the default) hears the sink.
        const QVector<float> tone = sine(587, 0.5, rate, rate, 2);
        const QString fed = editortest::feedDefaultInput(tone, rate);
        QVERIFY2(fed.isEmpty(), qPrintable(fed));
        // The signal arrives whole: 1024-frame windows that hold the tone at its level, counted
        // by the tone alone so that other sounds on the test server do not disturb the count.
        auto toneWindows = [&] {
            const QVector<float> samples(track->channels[0].begin(), track->channels[0].end());
            int windows = 0;
            for (int f = 0; f + 1024 <= samples.size(); f += 1024)
                windows += std::abs(toneAmplitude(samples, 1, 0, f, 1024, 587, rate) - 0.5) < 0.05 ? 1 : 0;
            return windows;
        };
        const int wholeTone = rate / 1024 - 3;
        QTRY_VERIFY_WITH_TIMEOUT(toneWindows() >= wholeTone, 30000);

        // Playback at another rate must not reconfigure the input under the recording.
        p->timeline.sampleRate = 48000;
        p->addTrack(QString(), 1)->channels[0] = QList<float>(rate, 0.0f);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^PeldEngine: sample rate changed"));
        engine.startPlayback();
        QVERIFY(!engine.isPlaying());
        QVERIFY(engine.isRecording());
        const qint64 before = track->length();
        QTRY_VERIFY_WITH_TIMEOUT(track->length() > before, 30000);

        engine.stopRecording();
        QVERIFY(!engine.isRecording());
        QVERIFY(!p->timeline.recording);
        QVERIFY(!engine.recordTarget());
        QVERIFY(p->tainted);
        QCOMPARE(p->taintReason, QString("record"));

        // The take stays whole once the recording stopped.
        const int windows = toneWindows();
        QVERIFY2(windows >= wholeTone, qPrintable(QString("%1 windows hold the tone").arg(windows)));
    }
};

VANTOR_TEST_MAIN(TestEngineAudio)
#include "tst_engine_audio.moc"
