#include "common/TestMain.h"
#include "editor/PeldEngine.h"

#include "common/AudioServer.h"
#include "common/LogCatcher.h"
#include "common/SignalAnalysis.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace vantor::test;

namespace {

constexpr int rate = 44100;
// The test server's null sink renders in uneven blocks and now and then drops or repeats a
// stretch, which moves what its monitor hears by some tens of milliseconds from run to run: a take
// or a pause is judged against 50 ms, and the measured offsets are reported.
constexpr qint64 tolerance = rate / 20;

// Clicks of 2 ms every `spacing` frames, the first at `first`.
QList<float> clickTrack(qint64 length, qint64 first, qint64 spacing)
{
    QList<float> samples(length, 0.0f);
    for (qint64 at = first; at < length; at += spacing)
        for (qint64 i = 0; i < 88 && at + i < length; ++i)
            samples[at + i] = 0.8f * float(std::sin(2.0 * M_PI * 2000.0 * double(i) / rate));
    return samples;
}

// Frames where a click begins: the first loud sample after at least 50 ms of quiet.
QList<qint64> clickOnsets(const QList<float> &samples, qint64 from = 0)
{
    QList<qint64> onsets;
    qint64 quiet = rate;
    for (qint64 i = from; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > 0.2f) {
            if (quiet >= rate / 20)
                onsets << i;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return onsets;
}

// Frame k holds (k + 1) / 2^20: every frame of a 20 s track tells its index exactly.
QList<float> indexedFrames(qint64 length)
{
    QList<float> samples(length);
    for (qint64 k = 0; k < length; ++k)
        samples[k] = float(k + 1) / 1048576.0f;
    return samples;
}

// The frame indexes heard on the left channel, in order, silence left out.
QList<qint64> heardFrames(const QVector<float> &rec)
{
    QList<qint64> heard;
    for (qsizetype i = 0; i < rec.size(); i += 2) {
        if (rec[i] == 0.0f)
            continue;
        const double v = double(rec[i]) * 1048576.0;
        const double k = std::round(v);
        if (std::abs(v - k) < 0.25)
            heard << qint64(k) - 1;
    }
    return heard;
}

void setDefaultSource(const QString &name)
{
    bool ok = false;
    pactl({QStringLiteral("set-default-source"), name}, &ok);
    QVERIFY2(ok, qPrintable(name));
}

} // namespace

class TestEngineTiming : public QObject {
    Q_OBJECT

private:
    // The engine plays into the default sink and records the default source: a server of the
    // test's own keeps every other test out of both.
    ScopedAudioServer server;

private slots:
    void initTestCase()
    {
        VANTOR_REQUIRE_AUDIO_SERVER();
        QVERIFY(server.start());
    }

    void cleanup() { qunsetenv("PULSE_LATENCY_MSEC"); }

    // A click track played while the sink's own monitor is recorded: each take's first clicks lie
    // where the track's are, whatever the device buffers. The test server's null sink now and then
    // drops or repeats a stretch while it runs, which moves later clicks: the placement is judged
    // by the first click of each take, over three takes.
    void takeLinesUpWithWhatPlayed_data()
    {
        QTest::addColumn<QByteArray>("latencyMs");
        QTest::newRow("60 ms buffers") << QByteArray("60");
        QTest::newRow("120 ms buffers") << QByteArray("120");
    }
    void takeLinesUpWithWhatPlayed()
    {
        QFETCH(QByteArray, latencyMs);
        // The streams' buffers as the client asks the server for them.
        qputenv("PULSE_LATENCY_MSEC", latencyMs);
        setDefaultSource(qEnvironmentVariable("VANTOR_TEST_MONITOR", QStringLiteral("vantor_monitor")));

        const qint64 spacing = rate / 4 + 37;
        const PeldProjectPtr p = createProject(rate);
        p->addTrack(QString(), 1)->channels[0] = clickTrack(30 * rate, rate / 10, spacing);
        const QList<qint64> track = clickOnsets(p->tracks.first()->channels[0]);
        PeldEngine engine;
        engine.setProject(p);
        engine.startPlayback();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isPlaying(), 20000);
        QList<qint64> firsts;
        QStringList report;
        // Up to eight takes until three could be measured: on a loaded machine the null sink may
        // bring a take too broken up to find its clicks.
        for (int round = 0; round < 8 && firsts.size() < 3; ++round) {
            // Each take starts well into the track, once the output runs steadily.
            const qint64 from = engine.heardPosition();
            QTRY_VERIFY_WITH_TIMEOUT(engine.heardPosition() > from + rate, 20000);
            engine.startRecording();
            QTRY_VERIFY_WITH_TIMEOUT(engine.isRecording(), 20000);
            const AudioTrackPtr take = engine.recordTarget();
            QVERIFY(take);
            const qint64 begun = engine.heardPosition();
            QTRY_VERIFY_WITH_TIMEOUT(take->length() > begun + 2 * rate, 30000);
            const qint64 out = engine.outputLatencyFrames();
            const qint64 in = engine.inputLatencyFrames();
            engine.stopRecording();

            const QList<qint64> heard = clickOnsets(take->channels[0]);
            if (heard.size() < 4) {
                report << QString("take %1: %2 clicks found, not measured").arg(round + 1).arg(heard.size());
                continue;
            }
            QList<qint64> offsets;
            for (qint64 at : heard) {
                const auto nearest = std::min_element(track.begin(), track.end(), [at](qint64 a, qint64 b) {
                    return std::abs(a - at) < std::abs(b - at);
                });
                offsets << at - *nearest;
            }
            firsts << offsets.first();
            const auto [low, high] = std::minmax_element(offsets.begin(), offsets.end());
            report << QString("take %1: first click %2 ms (all %3 .. %4 ms), latency out %5 ms, in %6 ms")
                          .arg(round + 1)
                          .arg(offsets.first() * 1000.0 / rate, 0, 'f', 1)
                          .arg(*low * 1000.0 / rate, 0, 'f', 1)
                          .arg(*high * 1000.0 / rate, 0, 'f', 1)
                          .arg(out * 1000.0 / rate, 0, 'f', 1)
                          .arg(in * 1000.0 / rate, 0, 'f', 1);
        }
        engine.stopPlayback();
        for (const QString &line : std::as_const(report))
            qInfo("%s", qPrintable(line));
        QVERIFY2(!firsts.isEmpty(), "no take could be measured");
        std::sort(firsts.begin(), firsts.end());
        const qint64 median = firsts[firsts.size() / 2];
        QVERIFY2(std::abs(median) <= tolerance,
                 qPrintable(QString("the takes lie %1 ms from the track").arg(median * 1000.0 / rate)));
    }

    // Pause and play again: what is heard goes on where the sound stopped.
    void pauseLosesNothing_data()
    {
        QTest::addColumn<QByteArray>("latencyMs");
        QTest::newRow("server's buffer") << QByteArray();
        QTest::newRow("120 ms buffer") << QByteArray("120");
    }
    void pauseLosesNothing()
    {
        QFETCH(QByteArray, latencyMs);
        if (!latencyMs.isEmpty())
            qputenv("PULSE_LATENCY_MSEC", latencyMs);
        const PeldProjectPtr p = createProject(rate);
        p->addTrack(QString(), 1)->channels[0] = indexedFrames(20 * rate);
        PeldEngine engine;
        engine.setProject(p);

        MonitorRecorder recorder(sinkName(), rate, 2);
        QVERIFY(recorder.start());
        QVERIFY(QTest::qWaitFor([&] {
            recorder.drain();
            return !recorder.samples().isEmpty();
        }, 20000));
        engine.startPlayback();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isPlaying(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(engine.heardPosition() > 2 * rate, 20000);
        engine.pausePlayback();
        QVERIFY(!engine.isPlaying());
        const qint64 paused = p->timeline.cursor.position;
        // What was still on its way out has sounded or is gone: a second of the monitor later.
        recorder.drain();
        qsizetype mark = recorder.samples().size();
        QVERIFY(QTest::qWaitFor([&] {
            recorder.drain();
            return recorder.samples().size() >= mark + 2 * rate;
        }, 20000));
        const qsizetype beforeResume = recorder.samples().size();
        engine.startPlayback();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isPlaying(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(engine.heardPosition() > paused + rate, 20000);
        engine.stopPlayback();
        mark = recorder.samples().size();
        QVERIFY(QTest::qWaitFor([&] {
            recorder.drain();
            return recorder.samples().size() >= mark + 2 * rate;
        }, 20000));
        recorder.stop();

        const QList<qint64> before = heardFrames(recorder.samples().mid(0, beforeResume));
        const QList<qint64> after = heardFrames(recorder.samples().mid(beforeResume));
        QVERIFY(!before.isEmpty() && !after.isEmpty());
        // Where playback went on against where the sound had stopped: ahead is lost, behind is
        // heard twice. The first sound of the new start lies at the pause.
        const qint64 gap = paused - (before.last() + 1);
        const qint64 start = after.first() - paused;
        qInfo("pause: last heard %lld, paused at %lld (%.1f ms %s), first heard again %lld (%.1f ms after it)",
              before.last(), paused, std::abs(gap) * 1000.0 / rate, gap >= 0 ? "lost" : "heard twice",
              after.first(), start * 1000.0 / rate);
        QVERIFY2(std::abs(gap) <= tolerance, qPrintable(QString("%1 frames between the sound and the pause").arg(gap)));
        QVERIFY2(std::abs(start) <= tolerance, qPrintable(QString("the start sounded %1 frames after the pause").arg(start)));
    }

    // The window thread is held for 2 s, twice, while a tone is recorded: the take goes on
    // without a tear and is as long as the recording.
    void busyWindowTearsNoTake()
    {
        // A steady tone from a player of its own through the sink, recorded from its monitor: both
        // run at the sink's pace.
        setDefaultSource(qEnvironmentVariable("VANTOR_TEST_MONITOR", QStringLiteral("vantor_monitor")));
        const double frequency = 441.0;
        const QVector<float> tone = sine(frequency, 0.5, rate, 30 * rate, 2);
        QProcess player;
        player.start("pacat", {"--playback", "-d", sinkName(), "--format=float32le",
                               QStringLiteral("--rate=%1").arg(rate), "--channels=2", "--raw"});
        QVERIFY(player.waitForStarted());
        player.write(reinterpret_cast<const char *>(tone.constData()), tone.size() * qsizetype(sizeof(float)));
        LogCatcher log;

        const PeldProjectPtr p = createProject(rate);
        PeldEngine engine;
        engine.setProject(p);
        engine.startRecording();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isRecording(), 20000);
        const AudioTrackPtr take = engine.recordTarget();
        QVERIFY(take);
        // The tone is flowing before the window is held.
        auto toneStart = [&] {
            const QList<float> &s = take->channels[0];
            qsizetype at = 0;
            while (at < s.size() && std::abs(s[at]) < 0.01f)
                ++at;
            return at;
        };
        QTRY_VERIFY_WITH_TIMEOUT(take->length() > toneStart() + rate / 2, 30000);
        QElapsedTimer clock;
        clock.start();
        const qint64 startLength = take->length();
        for (int hold = 0; hold < 2; ++hold) {
            bool held = false;
            QTimer::singleShot(0, this, [&] {
                QThread::msleep(2000);
                held = true;
            });
            QTRY_VERIFY_WITH_TIMEOUT(held, 20000);
            QTest::qWait(500);
        }
        const qint64 elapsedMs = clock.elapsed();
        engine.stopRecording();
        const qint64 grown = take->length() - startLength;
        player.kill();
        player.waitForFinished();

        QCOMPARE(log.count(QStringLiteral("OVERFLOW")), 0);
        // No jump larger than the tone's own steepest step (with room for rounding), from where the
        // tone began to where the recording stopped, the player still running.
        const double steepest = 2.0 * M_PI * frequency / rate * 0.5 * 1.1;
        const QList<float> &s = take->channels[0];
        double worst = 0.0;
        qsizetype worstAt = -1;
        for (qsizetype i = toneStart() + 1; i < s.size(); ++i) {
            const double step = std::abs(double(s[i]) - double(s[i - 1]));
            if (step > worst) {
                worst = step;
                worstAt = i;
            }
        }
        QVERIFY2(worst <= steepest,
                 qPrintable(QString("a step of %1 at frame %2 of %3").arg(worst).arg(worstAt).arg(s.size())));
        // As long as the recording: what the input delivered while it ran.
        const double seconds = double(grown) / rate;
        qInfo("take grew %.3f s in %.3f s with the window held twice for 2 s", seconds, elapsedMs / 1000.0);
        QVERIFY2(std::abs(seconds - elapsedMs / 1000.0) < 0.5,
                 qPrintable(QString("the take grew %1 s in %2 s").arg(seconds).arg(elapsedMs / 1000.0)));
    }
};

VANTOR_TEST_MAIN(TestEngineTiming)
#include "tst_engine_timing_audio.moc"
