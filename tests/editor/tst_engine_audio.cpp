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

#include <algorithm>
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

// A mono track whose frame k holds (k + 1) / 16384: every frame below 16383 tells its index
// exactly, even through 16-bit samples, and none is silent.
QList<float> indexedFrames(qint64 length)
{
    QList<float> samples(length);
    for (qint64 k = 0; k < length; ++k)
        samples[k] = float(k + 1) / 16384.0f;
    return samples;
}

// The frame indexes heard on the left channel, in order, silence left out; -2 for a sample that
// is no frame's.
QList<qint64> heardFrames(const QVector<float> &rec)
{
    QList<qint64> heard;
    for (qsizetype i = 0; i < rec.size(); i += 2) {
        const double v = double(rec[i]) * 16384.0;
        if (rec[i] == 0.0f)
            continue;
        const double k = std::round(v);
        heard << (std::abs(v - k) < 0.25 ? qint64(k) - 1 : -2);
    }
    return heard;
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
        if (!editortest::playing(engine))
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

    // Every frame heard, in order: a loop plays exactly its range over and over, a selection
    // exactly its frames, and nothing before or after them.
    void playsExactlyTheRange_data()
    {
        QTest::addColumn<bool>("looping");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::newRow("loop") << true << qint64(1000) << qint64(3000);
        QTest::newRow("loop shorter than a block") << true << qint64(1000) << qint64(1500);
        QTest::newRow("selection") << false << qint64(1000) << qint64(3000);
    }

    void playsExactlyTheRange()
    {
        QFETCH(bool, looping);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        const PeldProjectPtr p = createProject(rate);
        p->addTrack(QString(), 1)->channels[0] = indexedFrames(8000);
        TimelineState &t = p->timeline;
        t.selectionStart = to;
        t.selectionEnd = from;
        t.looping = looping;
        t.loopStart = looping ? from : 0;
        t.loopEnd = looping ? to : 0;
        t.cursor.position = from;

        PeldEngine engine;
        engine.setProject(p);
        // What the engine hands the device, block by block.
        QVector<float> sent;
        connect(&engine, &PeldEngine::monitor, this, [&](const QList<float> &left, const QList<float> &) {
            for (float x : left)
                sent << x << 0.0f;
        });
        const QVector<float> rec = playAndRecord(engine, 1500);
        QVERIFY(!rec.isEmpty());

        auto next = [&](qint64 frame) { return looping && frame + 1 == to ? from : frame + 1; };
        const QList<qint64> played = heardFrames(sent);
        QVERIFY(!played.isEmpty());
        QCOMPARE(played.first(), from);
        for (qsizetype i = 1; i < played.size(); ++i)
            QVERIFY2(played[i] == next(played[i - 1]), qPrintable(QString("after frame %1 came %2 (%3 frames in)")
                                                                      .arg(played[i - 1])
                                                                      .arg(played[i])
                                                                      .arg(i)));
        if (looping)
            QVERIFY2(played.size() > 10 * (to - from), qPrintable(QString::number(played.size())));
        else
            QCOMPARE(played.last(), to - 1);

        // The sink heard those frames and no other: a loaded machine may lose some on the way
        // to the recording, never add any from outside the range.
        const QList<qint64> heard = heardFrames(rec);
        QVERIFY(!heard.isEmpty());
        QCOMPARE(heard.first(), from);
        qsizetype inOrder = 0;
        for (qsizetype i = 0; i < heard.size(); ++i) {
            QVERIFY2(heard[i] >= from && heard[i] < to, qPrintable(QString("frame %1 heard").arg(heard[i])));
            inOrder += i > 0 && heard[i] == next(heard[i - 1]) ? 1 : 0;
        }
        QVERIFY2(inOrder > heard.size() * 9 / 10, qPrintable(QString("%1 of %2 in order").arg(inOrder).arg(heard.size())));
        if (!looping)
            QCOMPARE(heard.last(), to - 1);
    }

    // A pause keeps the frame being heard: the next start continues exactly there.
    void pauseContinuesWhereItWasHeard()
    {
        const PeldProjectPtr p = createProject(rate);
        p->addTrack(QString(), 1)->channels[0] = indexedFrames(16000);
        p->addTrack(QString(), 1)->channels[0] = QList<float>(5 * rate, 0.0f);
        PeldEngine engine;
        engine.setProject(p);
        engine.startPlayback();
        QVERIFY(editortest::playing(engine));
        QTRY_VERIFY_WITH_TIMEOUT(engine.heardPosition() > PeldEngine::blockFrames, 20000);
        const qint64 mixed = p->timeline.play.position;
        const qint64 onItsWay = engine.outputLatencyFrames();
        engine.pausePlayback();
        QVERIFY(!engine.isPlaying());
        // The cursor moves on to the frame heard when the device stopped.
        QTRY_VERIFY_WITH_TIMEOUT(!engine.isPauseSettling(), 20000);
        const qint64 paused = p->timeline.cursor.position;
        // Less than what was mixed: what was still on its way out (the ring, the device's buffer,
        // the server's latency) is not skipped.
        QVERIFY2(paused > 0 && paused < mixed, qPrintable(QString("%1 of %2").arg(paused).arg(mixed)));
        QVERIFY2(paused >= mixed - onItsWay - PeldEngine::blockFrames,
                 qPrintable(QString("%1 of %2, %3 on its way").arg(paused).arg(mixed).arg(onItsWay)));
        QCOMPARE(p->timeline.play.position, paused);

        QVector<float> sent;
        connect(&engine, &PeldEngine::monitor, this, [&](const QList<float> &left, const QList<float> &) {
            for (float x : left)
                sent << x << 0.0f;
        });
        const QVector<float> rec = playAndRecord(engine, 300);
        QVERIFY(!rec.isEmpty());
        QVERIFY(!heardFrames(sent).isEmpty());
        QCOMPARE(heardFrames(sent).first(), paused);
        // The sink too begins there (a loaded machine may lose a little on the way to the recording).
        const QList<qint64> heard = heardFrames(rec);
        QVERIFY(!heard.isEmpty());
        QVERIFY2(heard.first() >= paused && heard.first() < paused + PeldEngine::blockFrames,
                 qPrintable(QString("first heard %1, paused at %2").arg(heard.first()).arg(paused)));
    }

    // A take recorded while playing starts at the frame that sounded when it began, with
    // silence before it.
    void takeStartsWhereItWasPlayed()
    {
        const PeldProjectPtr p = createProject(rate);
        p->addTrack(QString(), 1)->channels[0] = QList<float>(10 * rate, 0.0f);
        p->timeline.cursor.position = 4 * rate;
        PeldEngine engine;
        engine.setProject(p);
        engine.startPlayback();
        QVERIFY(editortest::playing(engine));
        QTRY_VERIFY_WITH_TIMEOUT(p->timeline.play.position > 4 * rate + PeldEngine::blockFrames, 20000);
        engine.startRecording();
        // Read after the start: a loaded machine may hold this thread while the mix moves on.
        const qint64 mixed = p->timeline.play.position;
        QVERIFY(editortest::recording(engine));
        const AudioTrackPtr take = engine.recordTarget();
        QVERIFY(take);
        QVERIFY2(take->length() <= mixed, qPrintable(QString("take at %1, mixed %2").arg(take->length()).arg(mixed)));

        const QString fed = editortest::feedDefaultInput(sine(587, 0.5, rate, rate / 2, 2), rate);
        QVERIFY2(fed.isEmpty(), qPrintable(fed));
        // The take is placed once enough of it arrived: where what it captured was heard, a little
        // before what had been mixed when it began.
        auto firstSound = [&] {
            const QList<float> &samples = take->channels[0];
            return qint64(std::find_if(samples.begin(), samples.end(), [](float x) { return x != 0.0f; })
                          - samples.begin());
        };
        QTRY_VERIFY_WITH_TIMEOUT(take->length() > firstSound() + rate / 4, 30000);
        engine.stopRecording();
        engine.stopPlayback();
        const qint64 at = firstSound();
        QVERIFY2(at >= rate && at <= mixed, qPrintable(QString("take at %1, mixed %2").arg(at).arg(mixed)));
        const QList<float> &samples = take->channels[0];
        const QVector<float> after(samples.begin() + at, samples.end());
        QVERIFY(toneAmplitude(after, 1, 0, 0, int(after.size()), 587, rate) > 0.05);
    }

    // The project's rate changes while it plays: the devices are set up again and playback goes
    // on at the new rate; a recording then starts at that rate.
    void followsTheProjectRate()
    {
        // 1000 Hz at 48 kHz: 918.75 Hz when played at 44.1 kHz.
        const PeldProjectPtr p = createProject(rate);
        QList<float> &c = p->addTrack(QString(), 1)->channels[0];
        c.resize(20 * 48000);
        for (qsizetype i = 0; i < c.size(); ++i)
            c[i] = float(0.4 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0));
        PeldEngine engine;
        engine.setProject(p);
        QSignalSpy stopped(&engine, &PeldEngine::playbackStopped);

        MonitorRecorder recorder(sinkName(), rate, 2);
        QVERIFY(recorder.start());
        engine.startPlayback();
        QVERIFY(editortest::playing(engine));
        QTRY_VERIFY_WITH_TIMEOUT((recorder.drain(), toneSpan(recorder.samples(), 2, 918.75) >= rate / 2), 30000);
        p->timeline.sampleRate = 48000;
        QTRY_VERIFY_WITH_TIMEOUT((recorder.drain(), toneSpan(recorder.samples(), 2, 1000) >= rate / 2), 30000);
        QVERIFY(editortest::playing(engine));
        QCOMPARE(stopped.count(), 0);

        engine.startRecording();
        QVERIFY(editortest::recording(engine));
        const AudioTrackPtr take = engine.recordTarget();
        const qint64 at = take->length();
        const QString fed = editortest::feedDefaultInput(sine(587, 0.5, rate, rate / 2, 2), rate);
        QVERIFY2(fed.isEmpty(), qPrintable(fed));
        QTRY_VERIFY_WITH_TIMEOUT(take->length() > at + 48000 / 4, 30000);
        const QVector<float> after(take->channels[0].begin() + at, take->channels[0].end());
        // The input's 587 Hz arrives as 587 Hz at the project's new rate.
        QVERIFY(toneAmplitude(after, 1, 0, 0, int(after.size()), 587, 48000) > 0.05);
        engine.stopRecording();
        engine.stopPlayback();
        recorder.stop();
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
        QVERIFY(editortest::playing(engine));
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
        QVERIFY(editortest::recording(engine));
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

        // Playback at another rate sets both devices up again; the take goes on.
        p->timeline.sampleRate = 48000;
        p->addTrack(QString(), 1)->channels[0] = QList<float>(rate, 0.0f);
        engine.startPlayback();
        QVERIFY(editortest::playing(engine));
        QVERIFY(editortest::recording(engine));
        const qint64 before = track->length();
        // More of the signal: a pipe source delivers only what it is fed.
        const QVector<float> more = sine(587, 0.5, rate, rate / 10, 2);
        QVERIFY(QTest::qWaitFor([&] {
            editortest::feedDefaultInput(more, rate);
            return track->length() > before;
        }, 30000));
        engine.stopPlayback();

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
