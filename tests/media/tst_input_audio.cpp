/*
 * Drives AudioInputNode from pipe-backed sources of the test audio server: the test writes float
 * samples into a FIFO and reads them back either through process() on a timer or straight from the
 * node's ring. One case checks that a ramp arrives in order with every value intact, for a stereo
 * and a mono device. The other floods a ring that nobody drains and checks that overflow drops and
 * counts whole frames only.
 */
#include "common/TestMain.h"
#include "common/AudioServer.h"
#include "common/LogCatcher.h"
#include "media/AudioInputNode.h"
#include "media/DeviceManager.h"

#include <QAudioFormat>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <thread>
#include <vector>

using media::audio::AudioInputNode;
using namespace vantor::test;

class InputAudioTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { media::devices::DeviceManager::instance()->initializeAudio(); }
    void pipeSamplesReachProcess_data();
    void pipeSamplesReachProcess();
    void overflowDropsWholeFrames();
};

void InputAudioTest::pipeSamplesReachProcess_data()
{
    QTest::addColumn<bool>("stereo");
    QTest::newRow("stereo device") << true;
    QTest::newRow("mono device") << false;
}

void InputAudioTest::pipeSamplesReachProcess()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    QFETCH(bool, stereo);
    const int channels = stereo ? 2 : 1;
    const QAudioDevice device = inputDevice(stereo ? pipeSourceName() : monoPipeSourceName());
    QVERIFY(!device.isNull());
    const QString fifo = stereo ? pipePath() : monoPipePath();
    QVERIFY(!fifo.isEmpty());

    QAudioFormat format;
    format.setSampleRate(44100);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Float);
    AudioInputNode node;
    node.configure(device, format, 8192);
    QVERIFY(node.start());

    // The consumer drains whole blocks, as the programs' 20 ms timers do; the context has two
    // channels, so a mono device leaves channel 1 silent.
    const int frames = 512;
    // The context is always two channels in planar order, first all frames of channel 0 and then
    // those of channel 1, which is how the loop splits it into left and right.
    std::vector<double> block(size_t(frames) * 2);
    std::vector<double> left, right;
    QTimer drain;
    connect(&drain, &QTimer::timeout, this, [&] {
        // The ring holds interleaved samples, so one block needs frames * channels of them: 512
        // for the mono device, 1024 for stereo.
        while (node.ring().readAvailable() >= uint64_t(frames) * channels) {
            AudioContext context;
            context.frames = frames;
            context.channels = 2;
            context.data = block.data();
            node.process(context);
            left.insert(left.end(), block.begin(), block.begin() + frames);
            right.insert(right.end(), block.begin() + frames, block.end());
        }
    });
    drain.start(20);

    // A ramp of exactly representable values, negated on the second channel, then silence that
    // pushes the last partial block through. Written at about the device's pace, as a microphone
    // would deliver it.
    const int rampFrames = 22050;
    // The 4096 extra zero frames follow the ramp so that its last partial block fills up and is
    // drained.
    QVector<float> ramp(qsizetype(rampFrames + 4096) * channels, 0.0f);
    for (int f = 0; f < rampFrames; ++f) {
        // f + 1 over 32768 is exact in both float and double, so the later QCOMPARE can test
        // equality: values run from 1/32768 to 22050/32768.
        const float v = float(f + 1) / 32768.0f;
        ramp[qsizetype(f) * channels] = v;
        if (stereo)
            ramp[qsizetype(f) * channels + 1] = -v;
    }
    bool written = false;
    std::thread writer([&] {
        // 441 frames are 10 ms at 44100 Hz, matching the 10 ms sleep after each write.
        const qsizetype chunk = 441 * channels;
        // written doubles as the loop's continue flag, so the first failed write ends the writer.
        written = true;
        for (qsizetype at = 0; at < ramp.size() && written; at += chunk) {
            written = writeToPipe(fifo, ramp.mid(at, chunk), 20000);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    auto rampEnd = [&] {
        return std::find(left.begin(), left.end(), double(rampFrames) / 32768.0) != left.end();
    };
    const bool complete = QTest::qWaitFor(rampEnd, 30000);
    writer.join();
    QVERIFY(complete);
    QVERIFY(written);
    drain.stop();
    node.stop();

    // Silence may arrive before the ramp, so the ramp is located by its first value rather than
    // assumed to start at index 0.
    const auto first = std::find(left.begin(), left.end(), 1.0 / 32768.0);
    QVERIFY(first != left.end());
    const size_t start = size_t(first - left.begin());
    QVERIFY(start + rampFrames <= left.size());
    for (int f = 0; f < rampFrames; ++f) {
        const double v = double(f + 1) / 32768.0;
        QCOMPARE(left[start + f], v);
        QCOMPARE(right[start + f], stereo ? -v : 0.0);
    }
    // Drained at the writer's pace, the ring must never have overflowed.
    QCOMPARE(node.overflowTotal(), quint64(0));
}

void InputAudioTest::overflowDropsWholeFrames()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    const QAudioDevice device = inputDevice(pipeSourceName());
    QVERIFY(!device.isNull());
    LogCatcher log;
    QAudioFormat format;
    format.setSampleRate(44100);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Float);
    AudioInputNode node;
    // 1000 frames: the ring has 2047 free slots, an odd number of samples.
    node.configure(device, format, 1000);
    QVERIFY(node.start());
    // Nobody drains: a burst of 4000 frames overflows the ring.
    QVector<float> burst(4000 * 2);
    for (int f = 0; f < 4000; ++f) {
        burst[2 * f] = float(f + 1) / 32768.0f;
        burst[2 * f + 1] = -float(f + 1) / 32768.0f;
    }
    QVERIFY(writeToPipe(pipePath(), burst, 10000));
    // Waits until the node has taken in at least all 8000 samples of the burst.
    QTRY_VERIFY_WITH_TIMEOUT(node.processedSamples() >= quint64(burst.size()), 15000);
    node.stop();
    QVERIFY(node.overflowTotal() > 0);
    QVERIFY(log.contains(QStringLiteral("AudioInputNode: capture ring OVERFLOW — dropped")));
    // Everything delivered is either waiting or counted as dropped, in whole frames.
    QCOMPARE(node.ring().readAvailable() + node.overflowTotal(), node.processedSamples());
    QCOMPARE(node.ring().readAvailable() % 2, quint64(0));
    std::vector<float> kept(node.ring().readAvailable());
    node.ring().read(kept.data(), kept.size());
    const auto first = std::find(kept.begin(), kept.end(), 1.0f / 32768.0f);
    QVERIFY(first != kept.end());
    // An even offset for the first ramp sample, and the L, -L pairs after it, show that no drop
    // split a frame or shifted the channels.
    QCOMPARE((first - kept.begin()) % 2, 0);
    for (auto it = first; it + 1 < kept.end(); it += 2)
        QCOMPARE(*(it + 1), -*it);
}

VANTOR_TEST_GUILESS_MAIN(InputAudioTest)
#include "tst_input_audio.moc"
