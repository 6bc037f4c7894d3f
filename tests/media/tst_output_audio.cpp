#include "common/TestMain.h"
#include "common/AudioServer.h"
#include "common/LogCatcher.h"
#include "common/SignalAnalysis.h"
#include "media/AudioOutputNode.h"
#include "media/DeviceManager.h"
#include "media/RunOnNodeThread.h"
#include "ToneFeeder.h"

#include <QAudioFormat>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <map>

using media::audio::AudioOutputNode;
using namespace vantor::test;

namespace {
// Loads the sink and waits until the device manager lists it (rebuilds resolve devices there).
QAudioDevice loadSink(ScopedNullSink &sink)
{
    QAudioDevice device;
    if (!sink.load())
        return device;
    const QString key = QString::fromLatin1(sink.name().toUtf8().toHex());
    const bool listed = QTest::qWaitFor([&] {
        device = media::devices::DeviceManager::instance()->findAudioOutput(key);
        return !device.isNull();
    }, 10000);
    return listed ? device : QAudioDevice();
}
QAudioFormat makeFormat(int rate, int channels, QAudioFormat::SampleFormat sampleFormat)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleFormat(sampleFormat);
    return format;
}

// Frames in which the first channel is not silent: what the device played of the signal, while
// a loaded machine may let it run dry now and then.
int soundingFrames(const QVector<qint16> &samples, int channels)
{
    int count = 0;
    for (qsizetype i = 0; i < samples.size(); i += channels)
        count += samples[i] != 0 ? 1 : 0;
    return count;
}

// Most frequent value of one channel over the frames that are not silent on the first channel.
qint16 dominant(const QVector<qint16> &samples, int channels, int channel)
{
    std::map<qint16, int> histogram;
    for (qsizetype i = 0; i + channels <= samples.size(); i += channels) {
        if (samples[i] != 0)
            ++histogram[samples[i + channel]];
    }
    if (histogram.empty())
        return 0;
    return std::max_element(histogram.begin(), histogram.end(),
                            [](auto &a, auto &b) { return a.second < b.second; })
        ->first;
}
} // namespace

class OutputAudioTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { media::devices::DeviceManager::instance()->initializeAudio(); }
    void playsToneThenSilenceWithUnderrunSummary_data();
    void playsToneThenSilenceWithUnderrunSummary();
    void int16ValuesReachTheDevice_data();
    void int16ValuesReachTheDevice();
    void rebuildQueuedBeforeStopLeavesNodeStopped();
    void stalledPumpLeavesNoGapWhileTheSinkHoldsAudio();
    void silenceBeforeTheFirstBlockIsNoUnderrun();
};

void OutputAudioTest::playsToneThenSilenceWithUnderrunSummary_data()
{
    QTest::addColumn<int>("blockChannels");
    QTest::newRow("mono block on every channel") << 1;
    QTest::newRow("stereo block") << 2;
}

void OutputAudioTest::playsToneThenSilenceWithUnderrunSummary()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    QFETCH(int, blockChannels);
    ScopedNullSink sink(QStringLiteral("tone"), 44100, 2, QStringLiteral("float32le"));
    const QAudioDevice device = loadSink(sink);
    QVERIFY(!device.isNull());
    const int rate = 44100;
    LogCatcher log;

    AudioOutputNode node;
    node.configure(device, makeFormat(rate, 2, QAudioFormat::Float), 8192);
    ToneFeeder feeder(&node, &node.ring(), 2, rate, 1000.0, 0.5, uint64_t(blockChannels));
    feeder.fill(); // prime the ring before the sink reads

    MonitorRecorder recorder(sink.name(), rate, 2);
    QVERIFY(recorder.start());
    QVERIFY(node.start());
    feeder.start();
    auto recordedFrames = [&] {
        recorder.drain();
        return int(recorder.samples().size() / 2);
    };
    QTRY_VERIFY_WITH_TIMEOUT(recordedFrames() > rate, 20000);
    const uint64_t underrunsFed = node.underruns();
    const QVector<float> tone = recorder.samples();
    const int window = rate / 4;
    const int from = strongestToneWindow(tone, 2, window, window, rate / 40, 1000.0, rate);
    QVERIFY(from >= 0);
    for (int channel = 0; channel < 2; ++channel) {
        const double level = toneAmplitude(tone, 2, channel, from, window, 1000.0, rate);
        QVERIFY2(std::abs(level - 0.5) < 0.02, qPrintable(QString::number(level)));
        const double total = rms(tone, 2, channel, from, window);
        QVERIFY2(std::abs(total - 0.5 / std::sqrt(2.0)) < 0.02, qPrintable(QString::number(total)));
    }

    feeder.stop();
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("underrun(s) in last")), 15000);
    QVERIFY(node.underruns() > underrunsFed);
    // Once the ring has drained the device plays silence on both channels.
    auto silentTail = [&] {
        const int frames = recordedFrames();
        if (frames < tone.size() / 2 + window)
            return false;
        const QVector<float> &all = recorder.samples();
        return rms(all, 2, 0, frames - window, window) < 1e-4
               && rms(all, 2, 1, frames - window, window) < 1e-4;
    };
    QTRY_VERIFY_WITH_TIMEOUT(silentTail(), 20000);
    recorder.stop();
    node.stop();
}

void OutputAudioTest::int16ValuesReachTheDevice_data()
{
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::addColumn<int>("expectedLeft");
    QTest::addColumn<int>("expectedRight");
    QTest::newRow("half scale") << 0.5 << -0.25 << 16383 << -8191;
    QTest::newRow("clipped beyond full scale") << 1.5 << -1.5 << 32767 << -32767;
    QTest::newRow("small values truncate toward zero") << 0.0001 << -0.0001 << 3 << -3;
}

void OutputAudioTest::int16ValuesReachTheDevice()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    QFETCH(double, left);
    QFETCH(double, right);
    QFETCH(int, expectedLeft);
    QFETCH(int, expectedRight);
    ScopedNullSink sink(QStringLiteral("s16"), 48000, 2, QStringLiteral("s16le"));
    const QAudioDevice device = loadSink(sink);
    QVERIFY(!device.isNull());
    const int rate = 48000;

    AudioOutputNode node;
    node.configure(device, makeFormat(rate, 2, QAudioFormat::Int16), 8192);
    std::vector<double> block(2 * 512);
    std::fill(block.begin(), block.begin() + 512, left);
    std::fill(block.begin() + 512, block.end(), right);
    auto feed = [&] {
        while (node.ring().writeAvailable() >= 1024) {
            AudioContext context;
            context.frames = 512;
            context.channels = 2;
            context.data = block.data();
            node.process(context);
        }
    };
    feed();
    QVERIFY(node.start());
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, feed);
    timer.start(5);
    MonitorRecorder recorder(sink.name(), rate, 2, MonitorRecorder::Format::Int16);
    QVERIFY(recorder.start());
    QTRY_VERIFY_WITH_TIMEOUT((recorder.drain(), soundingFrames(recorder.int16Samples(), 2) > rate / 2), 20000);
    recorder.stop();
    node.stop();
    QCOMPARE(int(dominant(recorder.int16Samples(), 2, 0)), expectedLeft);
    QCOMPARE(int(dominant(recorder.int16Samples(), 2, 1)), expectedRight);
}

void OutputAudioTest::rebuildQueuedBeforeStopLeavesNodeStopped()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedNullSink sink(QStringLiteral("final"));
    const QAudioDevice device = loadSink(sink);
    QVERIFY(!device.isNull());
    AudioOutputNode node;
    QSignalSpy states(&node, &AudioOutputNode::deviceStateChanged);
    QSignalSpy rebuilt(&node, &AudioOutputNode::deviceRebuilt);
    node.configure(device, makeFormat(44100, 2, QAudioFormat::Float), 8192);
    QVERIFY(node.start());
    // A rebuild already waiting on the node thread when stop() runs.
    qsizetype before = 0;
    media::audio::runOnNodeThread(&node, [&] {
        QMetaObject::invokeMethod(&node, "rebuildSink", Qt::QueuedConnection);
        node.stop();
        before = states.size();
    });
    QTRY_COMPARE(rebuilt.size(), 1);
    media::audio::runOnNodeThread(&node, [] {});
    QVERIFY(!node.isStarted());
    QVERIFY(node.hasStream());
    QTest::qWait(300);
    for (qsizetype i = before; i < states.size(); ++i)
        QVERIFY(states.at(i).at(0).value<QAudio::State>() != QAudio::ActiveState);
    // A later start plays on the rebuilt sink.
    QVERIFY(node.start());
    QVERIFY(node.isStarted());
    node.stop();
}

void OutputAudioTest::stalledPumpLeavesNoGapWhileTheSinkHoldsAudio()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedNullSink sink(QStringLiteral("stall"));
    const QAudioDevice device = loadSink(sink);
    QVERIFY(!device.isNull());
    const int rate = 44100;
    const double amplitude = 0.5;

    AudioOutputNode node;
    node.configure(device, makeFormat(rate, 2, QAudioFormat::Float), 8192);
    // As the tracker's player does: only a few blocks wait in the ring, far less than a stall
    // lasts; the device's own buffer holds the rest.
    ToneFeeder feeder(&node, &node.ring(), 2, rate, 1000.0, amplitude, 1, 256);
    feeder.queueLimitFrames = 1024;
    MonitorRecorder recorder(sink.name(), rate, 2);
    QVERIFY(recorder.start());
    feeder.fill();
    QVERIFY(node.start());
    feeder.start();
    auto recordedFrames = [&] {
        recorder.drain();
        return int(recorder.samples().size() / 2);
    };
    const double toneRms = amplitude / std::sqrt(2.0);
    QTRY_VERIFY_WITH_TIMEOUT((recordedFrames(), firstLoudFrame(recorder.samples(), 2, toneRms / 2) >= 0),
                             20000);
    // Let the device's buffer fill before the first stall.
    const int playing = recordedFrames();
    QTRY_VERIFY_WITH_TIMEOUT(recordedFrames() > playing + rate / 2, 20000);

    // The node thread stalls for 80 ms every 400 ms, longer than the ring holds. Each stall
    // notes the underrun count, and once the first pump after it ran, how much the device still
    // held then and the count again. Where the device still held audio the pump must not have
    // padded silence. Stalls go on until eight found the device still holding audio: under
    // heavy load the device may run dry during some of them.
    struct Stall {
        uint64_t underrunsBefore = 0;
        uint64_t underrunsAfter = 0;
        uint64_t queuedAfter = 0;
    };
    QMutex stallsLock;
    QVector<Stall> stalls;
    const uint64_t lowWater = rate / 40; // 25 ms, above what the node pads up to
    auto bridged = [&] {
        QMutexLocker lock(&stallsLock);
        return std::count_if(stalls.cbegin(), stalls.cend(),
                             [&](const Stall &s) { return s.queuedAfter >= lowWater; });
    };
    QTimer staller;
    connect(&staller, &QTimer::timeout, this, [&] {
        QMetaObject::invokeMethod(&node, [&] {
            Stall stall;
            stall.underrunsBefore = node.underruns();
            QThread::msleep(80);
            // The pump's timer ran out during the stall, so it fires before this one.
            QTimer::singleShot(1, Qt::PreciseTimer, &node, [&, stall]() mutable {
                stall.underrunsAfter = node.underruns();
                stall.queuedAfter = node.deviceQueuedFrames();
                QMutexLocker lock(&stallsLock);
                stalls.append(stall);
            });
        }, Qt::QueuedConnection);
    });
    const int stallsFrom = recordedFrames();
    staller.start(400);
    QTRY_VERIFY_WITH_TIMEOUT(bridged() >= 8, 120000);
    staller.stop();
    media::audio::runOnNodeThread(&node, [] {});
    const int stalled = recordedFrames();
    QTRY_VERIFY_WITH_TIMEOUT(recordedFrames() > stalled + rate / 4, 20000);
    recorder.stop();
    feeder.stop();
    node.stop();

    // Gaps in the recording, for the report.
    const QVector<float> &take = recorder.samples();
    const QVector<int> quiet = quietRuns(take, 2, 0, stallsFrom, stalled - stallsFrom, toneRms / 2, 88);
    QString where;
    for (int run : quiet)
        where += QStringLiteral(" %1 ms").arg(double(run - stallsFrom) * 1000.0 / rate, 0, 'f', 1);
    QMutexLocker lock(&stallsLock);
    for (const Stall &stall : std::as_const(stalls)) {
        if (stall.queuedAfter < lowWater)
            continue;
        QVERIFY2(stall.underrunsAfter == stall.underrunsBefore,
                 qPrintable(QStringLiteral("silence padded after a stall while the device held %1 ms; "
                                           "quiet in the recording at%2")
                                .arg(double(stall.queuedAfter) * 1000.0 / rate, 0, 'f', 1)
                                .arg(where)));
    }
    // The tone itself came through.
    const int best = strongestToneWindow(take, 2, stallsFrom, rate / 4, rate / 40, 1000.0, rate);
    QVERIFY(best >= 0);
    QVERIFY(std::abs(toneAmplitude(take, 2, 0, best, rate / 4, 1000.0, rate) - amplitude) < 0.1 * amplitude);
}

// A stream started on an empty ring gets silence until its first block: a later start, not a
// gap. Only running dry after it has played counts, also after a restart.
void OutputAudioTest::silenceBeforeTheFirstBlockIsNoUnderrun()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedNullSink sink(QStringLiteral("leadin"), 44100, 2, QStringLiteral("float32le"));
    const QAudioDevice device = loadSink(sink);
    QVERIFY(!device.isNull());
    const int rate = 44100;
    AudioOutputNode node;
    node.configure(device, makeFormat(rate, 2, QAudioFormat::Float), 8192);
    ToneFeeder feeder(&node, &node.ring(), 2, rate, 1000.0, 0.5, 1);
    for (int start = 0; start < 2; ++start) {
        const uint64_t counted = node.underruns();
        const uint64_t before = node.processedSamples();
        QVERIFY(node.start());
        // The start hands the device lead-in silence while the ring is empty.
        QTRY_VERIFY_WITH_TIMEOUT(node.processedSamples() > before, 20000);
        QCOMPARE(node.underruns(), counted);
        // Played and then left without blocks: that is heard, and counts.
        feeder.start();
        const uint64_t fed = node.processedSamples();
        QTRY_VERIFY_WITH_TIMEOUT(node.processedSamples() > fed + uint64_t(rate), 20000);
        feeder.stop();
        QTRY_VERIFY_WITH_TIMEOUT(node.underruns() > counted, 20000);
        QVERIFY(node.stop());
        node.ring().clear();
    }
}

VANTOR_TEST_GUILESS_MAIN(OutputAudioTest)
#include "tst_output_audio.moc"
