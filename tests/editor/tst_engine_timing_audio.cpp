#include "common/TestMain.h"
#include "editor/PeldEngine.h"
#include "media/SoundServer.h"

#include "common/AudioServer.h"
#include "common/LogCatcher.h"
#include "common/SinkPacer.h"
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
// What a take or a pause may be off by beyond what the chain itself cannot tell.
constexpr qint64 tolerance = rate / 50;

// The test server's null sink renders a block of its configured latency at once, which its
// monitor hears at once, while the engine reckons with the latency the sink reports, a saw
// between none and that block. So what the monitor hears leads the engine's heard position by up
// to a block: that block, read from the server while the engine plays, is the chain's own jitter.
qint64 sinkBlockFrames() { return vantor::test::sinkBlockFrames(sinkName(), rate); }

QString ms(qint64 frames) { return QString::number(frames * 1000.0 / rate, 'f', 1); }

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

// Whether the monitor heard count of the track's frames in a row from frame first of rec (stereo),
// without silence or a skip.
bool heardWithoutBreak(const QVector<float> &rec, qsizetype first, qsizetype count)
{
    if (first < 0 || 2 * (first + count) > rec.size())
        return false;
    qint64 previous = -1;
    for (qsizetype f = first; f < first + count; ++f) {
        const double v = double(rec[2 * f]) * 1048576.0;
        const double k = std::round(v);
        if (rec[2 * f] == 0.0f || std::abs(v - k) >= 0.25 || (previous >= 0 && qint64(k) != previous + 1))
            return false;
        previous = qint64(k);
    }
    return true;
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

    // A click track played while the sink's own monitor is recorded: each take's clicks lie where
    // the track's are, whatever the device buffers and however soon after the start of playback
    // the take begins, at the buffers Qt chooses too. A take's offset is the median over its
    // clicks; each take lies within 20 ms plus half the sink's block of the track (the monitor has
    // each block as the sink renders it, before it sounds; at Qt's buffers the sink renders small
    // blocks for a stream of the test's own). The engine places a take as a whole: clicks moving
    // against each other within it are the chain's doing (an underrun or a stalled stream on a loaded machine), such a take is
    // reported, not judged. A take whose clicks agree is judged, however far it lies.
    void takeLinesUpWithWhatPlayed_data()
    {
        QTest::addColumn<QByteArray>("latencyMs");
        QTest::newRow("default buffers") << QByteArray();
        QTest::newRow("60 ms buffers") << QByteArray("60");
        QTest::newRow("120 ms buffers") << QByteArray("120");
    }
    void takeLinesUpWithWhatPlayed()
    {
        QFETCH(QByteArray, latencyMs);
        // The streams' buffers as the client asks the server for them, or as Qt sets them.
        if (!latencyMs.isEmpty())
            qputenv("PULSE_LATENCY_MSEC", latencyMs);
        setDefaultSource(qEnvironmentVariable("VANTOR_TEST_MONITOR", QStringLiteral("vantor_monitor")));
        // At the buffers Qt chooses, the sink renders in small blocks for a stream of its own.
        SinkPacer pacer(sinkName(), rate);
        if (latencyMs.isEmpty())
            QVERIFY2(pacer.start(), "the sink does not render in small blocks for a stream that asks for them");

        const qint64 spacing = rate / 4 + 37;
        const PeldProjectPtr p = createProject(rate);
        p->addTrack(QString(), 1)->channels[0] = clickTrack(30 * rate, rate / 10, spacing);
        const QList<qint64> track = clickOnsets(p->tracks.first()->channels[0]);
        PeldEngine engine;
        engine.setProject(p);

        // When a take begins: with the play start, before the output answered (the latency
        // figures are not known yet); as soon as the output runs; well into playback.
        enum class Begin { WithPlay, AsPlayRuns, IntoPlay };
        const auto beginText = [](Begin b) {
            return b == Begin::WithPlay ? QStringLiteral("with the play start")
                 : b == Begin::AsPlayRuns ? QStringLiteral("as playback runs")
                                          : QStringLiteral("a second into playback");
        };
        struct Judged {
            qint64 median;
            qint64 spread;
            QString begin;
        };
        QList<Judged> judged;
        QStringList report;
        qint64 block = 0;
        constexpr int wanted = 6;
        for (int round = 0; round < 4 * wanted && judged.size() < wanted; ++round) {
            const Begin begin = Begin(round % 3);
            if (begin != Begin::IntoPlay || !engine.isPlaying()) {
                engine.stopPlayback();
                p->timeline.cursor.position = 0;
                QVERIFY(engine.startPlayback());
            }
            if (begin == Begin::WithPlay) {
                QVERIFY(engine.startRecording());
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(engine.isPlaying(), 20000);
                if (begin == Begin::IntoPlay) {
                    const qint64 from = engine.heardPosition();
                    QTRY_VERIFY_WITH_TIMEOUT(engine.heardPosition() > from + rate, 20000);
                }
                QVERIFY(engine.startRecording());
            }
            QTRY_VERIFY_WITH_TIMEOUT(engine.isRecording() && engine.isPlaying(), 20000);
            const AudioTrackPtr take = engine.recordTarget();
            QVERIFY(take);
            const qint64 begun = engine.heardPosition();
            QTRY_VERIFY_WITH_TIMEOUT(take->length() > begun + 2 * rate, 30000);
            const qint64 out = engine.outputLatencyFrames();
            const qint64 in = engine.inputLatencyFrames();
            block = std::max(block, sinkBlockFrames());
            engine.stopRecording();
            // Later rounds play from the start again: the take must not be heard in them.
            take->muted = true;

            const QList<qint64> heard = clickOnsets(take->channels[0]);
            if (heard.size() < 3) {
                report << QString("take %1 (%2): %3 clicks found, broken up by the chain, not judged")
                              .arg(round + 1).arg(beginText(begin)).arg(heard.size());
                continue;
            }
            QList<qint64> offsets;
            for (qint64 at : heard) {
                const auto nearest = std::min_element(track.begin(), track.end(), [at](qint64 a, qint64 b) {
                    return std::abs(a - at) < std::abs(b - at);
                });
                offsets << at - *nearest;
            }
            QList<qint64> sorted = offsets;
            std::sort(sorted.begin(), sorted.end());
            const bool broken = sorted.last() - sorted.first() > rate / 500;
            if (!broken)
                judged << Judged{sorted[sorted.size() / 2], sorted.last() - sorted.first(), beginText(begin)};
            report << QString("take %1 (%2): %3 ms (%4 clicks, %5 .. %6 ms), latency out %7 ms, in %8 ms%9")
                          .arg(round + 1)
                          .arg(beginText(begin), ms(sorted[sorted.size() / 2]))
                          .arg(offsets.size())
                          .arg(ms(sorted.first()), ms(sorted.last()), ms(out), ms(in))
                          .arg(broken ? QStringLiteral(", clicks moved against each other by the chain, not judged")
                                      : QString());
        }
        engine.stopPlayback();
        QVERIFY2(block >= 0, "the sink's latency is not listed");
        qInfo("sink block %s ms", qPrintable(ms(block)));
        for (const QString &line : std::as_const(report))
            qInfo("%s", qPrintable(line));
        // A take placed wrong fails before too few whole takes do.
        for (qsizetype i = 0; i < judged.size(); ++i)
            QVERIFY2(std::abs(judged[i].median) <= tolerance + block / 2 + judged[i].spread,
                     qPrintable(QString("a take begun %1 lies %2 ms from the track, the sink's block is %3 ms, its "
                                        "clicks spread over %4 ms")
                                    .arg(judged[i].begin, ms(judged[i].median), ms(block), ms(judged[i].spread))));
        QVERIFY2(judged.size() == wanted,
                 qPrintable(QString("the chain moved the clicks within all but %1 of %2 takes")
                                .arg(judged.size()).arg(4 * wanted)));
    }

    // A take begun within the first second after Play at the project's start, while the sink
    // still plays out the block it rendered before playback began (the test server's idle sink
    // renders up to 2 s ahead, so the project's first frame sounds that much late; then it renders
    // small blocks for a stream of the test's own). The project's
    // track tells every frame's index; the take records the sink's monitor, so it holds the frames
    // heard while it ran: each must lie where it was heard, and none heard may be left out. What
    // came before the first frame sounded is all that may go.
    void takeBegunAsPlaybackStartsKeepsWhatWasHeard_data()
    {
        QTest::addColumn<int>("afterPlayMs");
        QTest::newRow("R with Play") << 0;
        QTest::newRow("R 0.25 s after Play") << 250;
        QTest::newRow("R 0.5 s after Play") << 500;
        QTest::newRow("R 0.75 s after Play") << 750;
        QTest::newRow("R 1 s after Play") << 1000;
    }
    void takeBegunAsPlaybackStartsKeepsWhatWasHeard()
    {
        QFETCH(int, afterPlayMs);
        setDefaultSource(qEnvironmentVariable("VANTOR_TEST_MONITOR", QStringLiteral("vantor_monitor")));
        const QByteArray sink = sinkName().toUtf8();

        // An underrun or a stalled stream on a loaded machine moves the frames within a take:
        // such a take measures the chain, not the placement; it is reported and another is made.
        for (int attempt = 1; attempt <= 4; ++attempt) {
            const PeldProjectPtr p = createProject(rate);
            p->addTrack(QString(), 1)->channels[0] = indexedFrames(20 * rate);
            PeldEngine engine;
            engine.setProject(p);
            QList<std::pair<qint64, qint64>> trims;
            connect(&engine, &PeldEngine::takeTrimmed, this,
                    [&](qint64 skipped, qint64 kept) { trims << std::pair(skipped, kept); });

            // Idle, the sink renders far ahead: the project's first frame will sound late.
            qint64 aheadUs = -1;
            QVERIFY2(QTest::qWaitFor([&] {
                         aheadUs = media::devices::SoundServer::sinkLatencyUs(sink, 1000);
                         return aheadUs > 600000;
                     }, 30000),
                     "the idle sink never rendered more than 0.6 s ahead");
            QVERIFY(engine.startPlayback());
            // The sink plays out what it rendered ahead, then renders small blocks.
            SinkPacer pacer(sinkName(), rate);
            pacer.launch();
            // R pressed that long after Play, whether the output runs yet or not.
            bool asked = false;
            QTimer::singleShot(afterPlayMs, this, [&] {
                asked = true;
                QVERIFY(engine.startRecording());
            });
            QTRY_VERIFY_WITH_TIMEOUT(asked, 20000);
            QVERIFY(pacer.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(engine.isRecording() && engine.isPlaying(), 20000);
            const AudioTrackPtr take = engine.recordTarget();
            QVERIFY(take);
            QTRY_VERIFY_WITH_TIMEOUT(take->length() > 3 * rate, 30000);
            const qint64 block = sinkBlockFrames();
            engine.stopRecording();
            engine.stopPlayback();
            QVERIFY2(block >= 0, "the sink's latency is not listed");
            QVERIFY2(p->tracks.contains(take), "the take was removed");

            // Where each frame of the track lies in the take.
            const QList<float> &frames = take->channels[0];
            qsizetype firstHeard = -1;
            QList<qint64> offsets;
            bool broken = false;
            qint64 previous = -1;
            for (qsizetype f = 0; f < frames.size(); ++f) {
                if (frames[f] == 0.0f)
                    continue;
                const double v = double(frames[f]) * 1048576.0;
                const qint64 k = qint64(std::round(v)) - 1;
                if (std::abs(v - double(k + 1)) >= 0.25) {
                    broken = true;
                    continue;
                }
                if (firstHeard < 0)
                    firstHeard = f;
                broken = broken || (previous >= 0 && k != previous + 1);
                previous = k;
                offsets << f - k;
            }
            QVERIFY2(firstHeard >= 0, "the take holds no frame of the track");
            QList<qint64> sorted = offsets;
            std::sort(sorted.begin(), sorted.end());
            const qint64 median = sorted[sorted.size() / 2];
            broken = broken || sorted.last() - sorted.first() > rate / 500;
            const qint64 firstIndex = firstHeard - offsets.first();
            const qint64 skipped = trims.isEmpty() ? 0 : trims.first().first;
            qInfo("attempt %d, R %d ms after Play: the sink was %s ms ahead, its block %s ms; the take holds frame %lld "
                  "of the track at %lld, frames lie %s ms from where they sounded (%s .. %s ms), %s ms left out%s",
                  attempt, afterPlayMs, qPrintable(ms(aheadUs * rate / 1000000)), qPrintable(ms(block)), firstIndex,
                  qint64(firstHeard), qPrintable(ms(median)), qPrintable(ms(sorted.first())),
                  qPrintable(ms(sorted.last())), qPrintable(ms(skipped)),
                  broken ? ", the chain broke the frames' order: not judged" : "");
            if (broken)
                continue;
            // Each frame where it sounded: none heard was left out, none moved off its place. As the
            // other takes are judged: within 20 ms and half the sink's block late (the input hands
            // on what it captured in pieces of its own), up to a block early (the monitor's lead).
            QVERIFY2(median <= tolerance + block / 2 && median >= -block - tolerance,
                     qPrintable(QString("the take lies %1 ms from where it sounded, the sink's block is %2 ms")
                                    .arg(ms(median), ms(block))));
            return;
        }
        QFAIL("the chain broke the frames' order in every attempt");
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
        // An attempt in which the chain broke the sound (an underrun, a stalled stream rebuilt: a
        // skip or silence in what the monitor heard around the pause or the new start) measures
        // the chain, not the pause: it is reported and another is made.
        for (int attempt = 1; attempt <= 4; ++attempt) {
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
            const qint64 block = sinkBlockFrames();
            QVERIFY2(block >= 0, "the sink's latency is not listed");
            engine.pausePlayback();
            QVERIFY(!engine.isPlaying());
            // The sound goes on until the device stopped: the cursor follows it there.
            QTRY_VERIFY_WITH_TIMEOUT(!engine.isPauseSettling(), 20000);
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
            const QVector<float> &rec = recorder.samples();
            qsizetype lastAt = beforeResume / 2 - 1;
            while (lastAt >= 0 && rec[2 * lastAt] == 0.0f)
                --lastAt;
            qsizetype firstAt = beforeResume / 2;
            while (2 * firstAt < rec.size() && rec[2 * firstAt] == 0.0f)
                ++firstAt;
            if (!heardWithoutBreak(rec, lastAt + 1 - rate / 2, rate / 2) || !heardWithoutBreak(rec, firstAt, rate / 2)) {
                qInfo("pause attempt %d: the sound broke within half a second of the pause or the new start, not judged",
                      attempt);
                continue;
            }
            // Where playback went on against where the sound had stopped: ahead is lost, behind is
            // heard twice. The monitor had the sink's last block at once, so up to a block more than
            // was heard at the pause reached it. The first sound of the new start lies at the pause; a
            // starting stream on the null sink may lose up to a block.
            const qint64 gap = paused - (before.last() + 1);
            const qint64 start = after.first() - paused;
            qInfo("pause attempt %d: sink block %s ms, last heard %lld, paused at %lld (%s ms %s), first heard again %lld (%s ms after it)",
                  attempt, qPrintable(ms(block)), before.last(), paused, qPrintable(ms(std::abs(gap))),
                  gap >= 0 ? "lost" : "heard twice", after.first(), qPrintable(ms(start)));
            QVERIFY2(gap <= tolerance, qPrintable(QString("%1 ms lost at the pause").arg(ms(gap))));
            QVERIFY2(-gap <= tolerance + block,
                     qPrintable(QString("%1 ms heard twice, the sink's block is %2 ms").arg(ms(-gap), ms(block))));
            QVERIFY2(start >= 0 && start <= tolerance + block,
                     qPrintable(QString("the start sounded %1 ms after the pause, the sink's block is %2 ms")
                                    .arg(ms(start), ms(block))));
            return;
        }
        QFAIL("the sound broke around the pause in every attempt");
    }

    // The window thread is held for 2 s, twice, while a tone is recorded: the take goes on
    // without a tear and is as long as the recording. A stretch the player or the null sink drops
    // under load is the chain's, not a tear: an independent recording of the same monitor has it
    // too, so the take must hold what that one holds, sample for sample.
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
        MonitorRecorder recorder(sinkName(), rate, 2);
        QVERIFY(recorder.start());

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

        QCOMPARE(log.count(QStringLiteral("OVERFLOW")), 0);
        // Jumps larger than the tone's own steepest step (with room for rounding), from where the
        // tone began to where the recording stopped, the player still running: reported, and
        // judged against the independent recording below.
        const double steepest = 2.0 * M_PI * frequency / rate * 0.5 * 1.1;
        const QList<float> &s = take->channels[0];
        const qsizetype from = toneStart() + 1;
        int jumps = 0;
        for (qsizetype i = from; i < s.size(); ++i)
            jumps += std::abs(double(s[i]) - double(s[i - 1])) > steepest;
        // The take from its tone's start on is a stretch of the independent recording (its left
        // channel): found by its first 256 frames, then compared to its end once the recording,
        // which may lag on a loaded machine, reaches that far.
        QVector<float> left;
        const qsizetype window = 256;
        QVERIFY(s.size() > from + window);
        auto matchesAt = [&](qsizetype k, qsizetype count) {
            for (qsizetype i = 0; i < count; ++i)
                if (std::abs(left[k + i] - s[from + i]) > 1e-6f)
                    return i;
            return count;
        };
        qsizetype found = -1;
        qsizetype searched = 0;
        QTest::qWaitFor([&] {
            recorder.drain();
            left.resize(recorder.samples().size() / 2);
            for (qsizetype i = 0; i < left.size(); ++i)
                left[i] = recorder.samples()[2 * i];
            for (; searched + window <= left.size() && found < 0; ++searched)
                if (matchesAt(searched, window) == window)
                    found = searched;
            return found >= 0 && left.size() - found >= s.size() - from;
        }, 30000);
        recorder.stop();
        player.kill();
        player.waitForFinished();
        QVERIFY2(found >= 0, "the take's tone is not in the monitor's independent recording");
        const qsizetype compared = std::min<qsizetype>(s.size() - from, left.size() - found);
        const qsizetype same = matchesAt(found, compared);
        qInfo("take: %d jump(s) beyond the tone's own step; matches the independent recording for %lld of %lld frames",
              jumps, qint64(same), qint64(s.size() - from));
        QVERIFY2(compared == s.size() - from, "the independent recording ends before the take");
        QVERIFY2(same == compared,
                 qPrintable(QString("the take departs from the monitor's recording at frame %1 of %2")
                                .arg(from + same).arg(s.size())));
        // As long as the recording: what the input delivered while it ran.
        const double seconds = double(grown) / rate;
        qInfo("take grew %.3f s in %.3f s with the window held twice for 2 s", seconds, elapsedMs / 1000.0);
        QVERIFY2(std::abs(seconds - elapsedMs / 1000.0) < 0.5,
                 qPrintable(QString("the take grew %1 s in %2 s").arg(seconds).arg(elapsedMs / 1000.0)));
    }
};

VANTOR_TEST_MAIN(TestEngineTiming)
#include "tst_engine_timing_audio.moc"
