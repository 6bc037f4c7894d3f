/*
 * Tests how audio nodes behave when their device disappears from the sound server and then
 * returns. Each output test gets a fresh null sink in init(), plays a 1 kHz tone into an
 * AudioOutputNode through a ToneFeeder, and checks for the tone on the sink's monitor. vanish()
 * unloads the sink and waits for the node's missing-device state and its log line; comeBack()
 * reloads the sink and waits for the rebuild message. The input test does the same with a pipe
 * source that it loads and unloads itself, feeding it samples through the FIFO.
 */
#include "common/TestMain.h"
#include "common/AudioServer.h"
#include "common/LogCatcher.h"
#include "common/SignalAnalysis.h"
#include "media/AudioInputNode.h"
#include "media/AudioOutputNode.h"
#include "media/DeviceManager.h"
#include "ToneFeeder.h"

#include <QCoreApplication>
#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using media::audio::AudioOutputNode;
using media::devices::DeviceManager;
using namespace vantor::test;

namespace {
const int kRate = 44100;

// Looks the sink up by id in the device manager's own list, and returns a null device until the
// manager lists it.
QAudioDevice managerDevice(const QString &name)
{
    for (const QAudioDevice &device : DeviceManager::instance()->audioOutputs())
        if (device.id() == name.toUtf8())
            return device;
    return QAudioDevice();
}

QAudioFormat stereoFloat()
{
    QAudioFormat format;
    format.setSampleRate(kRate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Float);
    return format;
}

// Records the sink's monitor until it holds `frames` frames; returns the last `frames` frames.
QVector<float> recordFrames(const QString &sink, int frames)
{
    MonitorRecorder recorder(sink, kRate, 2);
    if (!recorder.start())
        return {};
    const bool enough = QTest::qWaitFor([&] {
        recorder.drain();
        // Waits for the requested frames plus a fifth of a second more, counting both channels.
        // For kRate / 2 frames that is 44100 + 17640 samples, of which only the last 44100 are
        // returned, so the start of the recording is dropped.
        return recorder.samples().size() >= qsizetype(frames) * 2 + kRate / 5 * 2;
    }, 20000);
    recorder.stop();
    if (!enough)
        return {};
    const QVector<float> &all = recorder.samples();
    return all.mid(std::max<qsizetype>(0, all.size() - qsizetype(frames) * 2));
}

double toneLevel(const QVector<float> &samples, int firstFrame, int frames)
{
    // The weaker channel decides, so a tone on only one side counts as low.
    return std::min(toneAmplitude(samples, 2, 0, firstFrame, frames, 1000.0, kRate),
                    toneAmplitude(samples, 2, 1, firstFrame, frames, 1000.0, kRate));
}

// Records the sink's monitor until a quarter second of it carries the 1 kHz tone at the
// amplitude on both channels (within 10 %), or the deadline passes. A loaded machine may stall
// playback now and then; one clean stretch shows the stream plays the tone.
bool playsTone(const QString &sink, double amplitude)
{
    MonitorRecorder recorder(sink, kRate, 2);
    if (!recorder.start())
        return false;
    // A quarter second is 11025 frames at 44100 Hz.
    const int window = kRate / 4;
    double best = 0.0;
    const bool found = QTest::qWaitFor([&] {
        recorder.drain();
        const QVector<float> &all = recorder.samples();
        // Skip what the monitor held from before.
        const int from = strongestToneWindow(all, 2, kRate / 5, window, kRate / 40, 1000.0, kRate);
        if (from < 0)
            return false;
        best = toneLevel(all, from, window);
        // Within 10 % means that for an amplitude of 0.5 the level must lie between 0.45 and 0.55;
        // best keeps the last level seen, for the warning.
        return std::abs(best - amplitude) < 0.1 * amplitude;
    }, 30000);
    recorder.stop();
    if (!found)
        qWarning("best quarter second of the tone: %f, expected %f", best, amplitude);
    return found;
}
} // namespace

class VanishAudioTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { DeviceManager::instance()->initializeAudio(); }
    void init();
    void cleanup();
    void vanishesOnceAndComesBack();
    void stoppedNodeStaysSilentWhenDeviceReturns();
    void inputVanishesAndCaptureResumes();

private:
    bool vanish(AudioOutputNode &node, LogCatcher &log);
    bool comeBack(LogCatcher &log);

    // Made in init() and dropped in cleanup(), so each test function starts with a sink of its
    // own.
    std::unique_ptr<ScopedNullSink> sink;
};

void VanishAudioTest::init()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    sink = std::make_unique<ScopedNullSink>(QStringLiteral("vanish"));
    QVERIFY(sink->load());
    // A test goes on only once the device manager lists the new sink, because configure() takes
    // the device from that list.
    QTRY_VERIFY_WITH_TIMEOUT(!managerDevice(sink->name()).isNull(), 10000);
}

void VanishAudioTest::cleanup()
{
    sink.reset();
}

bool VanishAudioTest::vanish(AudioOutputNode &node, LogCatcher &log)
{
    // Unloading the module removes the device. Success needs both the log line and the node's own
    // missing flag within 15 s.
    if (!sink->unload())
        return false;
    return QTest::qWaitFor([&] {
        return log.contains(QStringLiteral("is no longer present on the host")) && node.isDeviceMissing();
    }, 15000);
}

bool VanishAudioTest::comeBack(LogCatcher &log)
{
    if (!sink->load())
        return false;
    return QTest::qWaitFor([&] {
        return log.contains(QStringLiteral("is back on the host — attempting rebuild"));
    }, 15000);
}

void VanishAudioTest::vanishesOnceAndComesBack()
{
    LogCatcher log;
    AudioOutputNode node;
    QSignalSpy rebuilt(&node, &AudioOutputNode::deviceRebuilt);
    node.configure(managerDevice(sink->name()), stereoFloat(), 8192);
    ToneFeeder feeder(&node, &node.ring(), 2, kRate, 1000.0, 0.5);
    feeder.fill();
    QVERIFY(node.start());
    feeder.start();
    QVERIFY(playsTone(sink->name(), 0.5));

    QVERIFY(vanish(node, log));
    QVERIFY(!node.hasStream());
    // deviceRebuilt fires at least once while the device is gone.
    QTRY_VERIFY(rebuilt.size() >= 1);
    // The watchdog keeps probing while the device is gone, but the warning is not repeated.
    const int probes = node.policySnapshot().rebuildCount;
    QTRY_VERIFY_WITH_TIMEOUT(node.policySnapshot().rebuildCount > probes, 15000);
    QCOMPARE(log.count(QStringLiteral("AudioOutputNode: device \"Vantor_vanish_")), 1);
    QCOMPARE(log.count(QStringLiteral("is no longer present on the host")), 1);

    QVERIFY(comeBack(log));
    QTRY_VERIFY_WITH_TIMEOUT(node.hasStream() && !node.isDeviceMissing(), 15000);
    QVERIFY(node.isStarted());
    QVERIFY(playsTone(sink->name(), 0.5));
    feeder.stop();
    node.stop();
}

void VanishAudioTest::stoppedNodeStaysSilentWhenDeviceReturns()
{
    LogCatcher log;
    AudioOutputNode node;
    node.configure(managerDevice(sink->name()), stereoFloat(), 8192);
    ToneFeeder feeder(&node, &node.ring(), 2, kRate, 1000.0, 0.5);
    feeder.fill();
    QVERIFY(node.start());
    feeder.start();
    QVERIFY(vanish(node, log));
    // The node is stopped while the device is missing, so the rebuild on return must not start
    // playback.
    node.stop();
    QVERIFY(comeBack(log));
    // The return rebuilds the sink but does not start it; the tone keeps being fed.
    QTRY_VERIFY_WITH_TIMEOUT(node.hasStream(), 15000);
    QVERIFY(!node.isStarted());
    // Half a second of the monitor must be silent on both channels, with RMS under 1e-4, while the
    // feeder is still filling the ring.
    const QVector<float> recorded = recordFrames(sink->name(), kRate / 2);
    QVERIFY(!recorded.isEmpty());
    QVERIFY(rms(recorded, 2, 0, 0, kRate / 2) < 1e-4);
    QVERIFY(rms(recorded, 2, 1, 0, kRate / 2) < 1e-4);
    feeder.stop();
}

void VanishAudioTest::inputVanishesAndCaptureResumes()
{
    const qint64 pid = QCoreApplication::applicationPid();
    // The process id makes the source name unique. The manager lookup uses the hex of the name's
    // UTF-8 bytes as its key.
    const QString name = QStringLiteral("vantor_vin_%1").arg(pid);
    const QString fifo = QDir::temp().filePath(name + QStringLiteral(".fifo"));
    const QString arguments = QStringLiteral("source_name=%1 file=%2 format=float32le rate=44100 channels=2 "
                                             "source_properties=device.description=Vantor_VIn_%3")
                                  .arg(name, fifo)
                                  .arg(pid);
    const QString key = QString::fromLatin1(name.toUtf8().toHex());
    int module = loadModule(QStringLiteral("module-pipe-source"), arguments);
    QVERIFY(module >= 0);
    // The guard unloads the module on any early exit. module is set to -1 after the explicit
    // unload so that it is not unloaded twice.
    auto unload = qScopeGuard([&] {
        if (module >= 0)
            unloadModule(module);
    });
    DeviceManager *manager = DeviceManager::instance();
    QTRY_VERIFY_WITH_TIMEOUT(!manager->findAudioInput(key).isNull(), 10000);

    // Half a second of samples at about the device's pace, then the captured count.
    auto capture = [&](media::audio::AudioInputNode &node) {
        const uint64_t before = node.processedSamples();
        const QVector<float> chunk(441 * 2, 0.25f);
        for (int i = 0; i < 50; ++i) {
            if (!writeToPipe(fifo, chunk, 5000))
                return uint64_t(0);
            QTest::qWait(10);
            std::vector<float> sink(node.ring().readAvailable());
            node.ring().read(sink.data(), sink.size());
        }
        QTest::qWait(100);
        return node.processedSamples() - before;
    };

    LogCatcher log;
    media::audio::AudioInputNode node;
    QAudioFormat format = stereoFloat();
    node.configure(manager->findAudioInput(key), format, 8192);
    QVERIFY(node.start());
    QVERIFY(capture(node) > 0);

    QVERIFY(unloadModule(module));
    module = -1;
    QTRY_VERIFY_WITH_TIMEOUT(node.isDeviceMissing(), 15000);
    QCOMPARE(log.count(QStringLiteral("AudioInputNode: device \"Vantor_VIn_")), 1);
    QCOMPARE(log.count(QStringLiteral("is no longer present on the host")), 1);

    // Loading with the same arguments brings back the same name and key, so the node's device
    // matches again.
    module = loadModule(QStringLiteral("module-pipe-source"), arguments);
    QVERIFY(module >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("is back on the host — attempting rebuild")), 15000);
    // The node rebuilds its stream on its own, and a second capture shows that samples flow again.
    QTRY_VERIFY_WITH_TIMEOUT(node.hasStream() && !node.isDeviceMissing(), 15000);
    QVERIFY(capture(node) > 0);
    node.stop();
}

VANTOR_TEST_GUILESS_MAIN(VanishAudioTest)
#include "tst_vanish_audio.moc"
