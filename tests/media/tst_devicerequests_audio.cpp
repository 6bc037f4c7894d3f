// Device-node requests never hold the calling thread: a start on a hanging node thread answers
// by its deadline while the caller's events flow, a stop cancels a pending start, queries read
// snapshots, an abandoned node stops retrying, and a stand-in gives way to the stored device.

#include "common/AudioServer.h"
#include "common/EventLoopProbe.h"
#include "common/LogCatcher.h"
#include "common/SignalAnalysis.h"
#include "common/TestMain.h"
#include "media/AudioInputNode.h"
#include "media/AudioOutputNode.h"
#include "media/DeviceManager.h"
#include "media/RunOnNodeThread.h"
#include "ToneFeeder.h"

#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

using media::audio::AudioInputNode;
using media::audio::AudioOutputNode;
using media::audio::DeviceNode;
using media::audio::kNodeCallDeadlineMs;
using media::devices::DeviceManager;
using namespace vantor::test;

namespace {

const int kRate = 44100;
// Room over the deadline for a loaded machine or a sanitizer build.
constexpr int kMargin = 15000;

QAudioFormat floatFormat(int channels)
{
    QAudioFormat format;
    format.setSampleRate(kRate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Float);
    return format;
}

std::shared_ptr<DeviceNode> makeNode(bool output)
{
    if (output)
        return DeviceNode::create<AudioOutputNode>();
    return DeviceNode::create<AudioInputNode>();
}

QAudioDevice testDevice(bool output)
{
    return output ? outputDevice(sinkName()) : inputDevice(QStringLiteral("vantor_monitor"));
}

// Holds the node's thread until released (or the test ends).
struct Gate {
    explicit Gate(DeviceNode &node) : semaphore(std::make_shared<QSemaphore>())
    {
        QMetaObject::invokeMethod(&node, [s = semaphore] { s->acquire(); }, Qt::QueuedConnection);
    }
    ~Gate() { release(); }
    void release()
    {
        if (!released)
            semaphore->release();
        released = true;
    }
    std::shared_ptr<QSemaphore> semaphore;
    bool released = false;
};

bool playsTone(const QString &sink)
{
    MonitorRecorder recorder(sink, kRate, 2);
    if (!recorder.start())
        return false;
    const int window = kRate / 4;
    const bool found = QTest::qWaitFor([&] {
        recorder.drain();
        const QVector<float> &all = recorder.samples();
        const int from = strongestToneWindow(all, 2, kRate / 5, window, kRate / 40, 1000.0, kRate);
        return from >= 0 && toneAmplitude(all, 2, 0, from, window, 1000.0, kRate) > 0.25;
    }, 30000);
    recorder.stop();
    return found;
}

} // namespace

class DeviceRequestsAudioTest : public QObject {
    Q_OBJECT

    // Sinks are unloaded here: on a server of the test's own.
    ScopedAudioServer server;

private slots:
    void initTestCase()
    {
        VANTOR_REQUIRE_AUDIO_SERVER();
        QVERIFY(server.start());
        DeviceManager::instance()->initializeAudio();
    }

    void nodes_data()
    {
        QTest::addColumn<bool>("output");
        QTest::newRow("output") << true;
        QTest::newRow("input") << false;
    }

    // A start on a node thread that hangs answers "does not answer" at the deadline; the
    // caller's loop never stops meanwhile and the queries answer at once from their snapshots.
    void startOnHangingThreadAnswersByDeadline_data() { nodes_data(); }
    void startOnHangingThreadAnswersByDeadline()
    {
        QFETCH(bool, output);
        const QAudioDevice device = testDevice(output);
        QVERIFY(!device.isNull());
        std::shared_ptr<DeviceNode> node = makeNode(output);
        QSignalSpy configured(node.get(), &DeviceNode::configureFinished);
        node->requestConfigure(device, floatFormat(output ? 2 : 1));
        QTRY_COMPARE_WITH_TIMEOUT(configured.count(), 1, kNodeCallDeadlineMs + kMargin);
        QVERIFY(configured.at(0).at(0).toBool());

        Gate gate(*node);
        QSignalSpy started(node.get(), &DeviceNode::startFinished);
        EventLoopProbe probe;
        node->requestStart();
        QVERIFY(node->isStartPending());
        QCOMPARE(node->format().channelCount(), output ? 2 : 1);
        QCOMPARE(node->device().id(), device.id());
        QCOMPARE(node->deviceName(), device.description());
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, kNodeCallDeadlineMs + kMargin);
        qInfo("longest event-loop gap while the start hung: %lld ms", probe.longestGapMs());
        QVERIFY(probe.fireCount() > 100);
        QVERIFY(!started.at(0).at(0).toBool());
        QVERIFY2(started.at(0).at(1).toString().contains(QStringLiteral("does not answer")),
                 qPrintable(started.at(0).at(1).toString()));
        QVERIFY(started.at(0).at(1).toString().contains(device.description()));
        QVERIFY(node->isStuck());
        QVERIFY(!node->isStartPending());

        // Released, the thread undoes the start nobody waits for any more.
        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(!node->isStuck(), 20000);
        QVERIFY(!node->isStarted());
        QSignalSpy again(node.get(), &DeviceNode::startFinished);
        node->requestStart();
        QTRY_COMPARE_WITH_TIMEOUT(again.count(), 1, kNodeCallDeadlineMs + kMargin);
        QVERIFY(again.at(0).at(0).toBool());
        QSignalSpy stopped(node.get(), &DeviceNode::stopFinished);
        node->requestStop();
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kNodeCallDeadlineMs + kMargin);
    }

    // A stop while the start waits cancels it at once (no reason), and the stream never runs.
    void stopCancelsPendingStart_data() { nodes_data(); }
    void stopCancelsPendingStart()
    {
        QFETCH(bool, output);
        std::shared_ptr<DeviceNode> node = makeNode(output);
        QSignalSpy configured(node.get(), &DeviceNode::configureFinished);
        node->requestConfigure(testDevice(output), floatFormat(output ? 2 : 1));
        QTRY_COMPARE_WITH_TIMEOUT(configured.count(), 1, kNodeCallDeadlineMs + kMargin);

        Gate gate(*node);
        QSignalSpy started(node.get(), &DeviceNode::startFinished);
        QSignalSpy stopped(node.get(), &DeviceNode::stopFinished);
        node->requestStart();
        node->requestStop();
        QVERIFY(!node->isStartPending());
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 5000);
        QVERIFY(!started.at(0).at(0).toBool());
        QVERIFY(started.at(0).at(1).toString().isEmpty());
        QCOMPARE(stopped.count(), 0);
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kNodeCallDeadlineMs + kMargin);
        QCOMPARE(started.count(), 1);
        QVERIFY(!node->isStarted());
        const uint64_t count = node->processedSamples();
        QTest::qWait(500);
        QCOMPARE(node->processedSamples(), count);
    }

    // A started node whose thread hangs and which its owner drops: no further retries or
    // stall reports; it goes once its thread returns.
    void abandonedNodeStopsRetrying_data() { nodes_data(); }
    void abandonedNodeStopsRetrying()
    {
        QFETCH(bool, output);
        std::shared_ptr<DeviceNode> node = makeNode(output);
        QVERIFY(node->configure(testDevice(output), floatFormat(output ? 2 : 1)));
        QVERIFY(node->start());
        LogCatcher log;
        auto gate = std::make_unique<Gate>(*node);
        QSignalSpy stopped(node.get(), &DeviceNode::stopFinished);
        node->requestStop();
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kNodeCallDeadlineMs + kMargin);
        QVERIFY(node->isStuck());
        // Three stall periods went by: one report, not one per period.
        QVERIFY2(log.count(QStringLiteral("stalled")) <= 1, qPrintable(log.messages().join(u'\n')));

        log.clear();
        QPointer<QObject> watch(node.get());
        node.reset();
        QVERIFY(!watch.isNull());
        // Two stall periods of the watchdog.
        QTest::qWait(7000);
        QCOMPARE(log.count(QStringLiteral("rebuild")), 0);
        QCOMPARE(log.count(QStringLiteral("stalled")), 0);
        QCOMPARE(log.count(QStringLiteral("abandoning")), 1);
        gate->release();
        QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 20000);
    }

    // The stored output is gone: a start plays on a stand-in; once the stored output is
    // listed again the running stream moves back to it.
    void standInGivesWayToStoredDevice()
    {
        ScopedNullSink chosen(QStringLiteral("chosen"));
        QVERIFY(chosen.load());
        QVERIFY(!chosen.waitForDevice().isNull());
        QVERIFY(chosen.unload());
        QVERIFY(QTest::qWaitFor([&] { return outputDevice(chosen.name()).isNull(); }, 15000));

        std::shared_ptr<DeviceNode> node = makeNode(true);
        QSignalSpy configured(node.get(), &DeviceNode::configureFinished);
        QSignalSpy moved(node.get(), &DeviceNode::deviceChoiceChanged);
        node->requestConfigureChoice(chosen.description(), floatFormat(2));
        QTRY_COMPARE_WITH_TIMEOUT(configured.count(), 1, kNodeCallDeadlineMs + kMargin);
        QVERIFY(configured.at(0).at(0).toBool());
        QVERIFY(node->isStandIn());
        QCOMPARE(node->wantedDevice(), chosen.description());
        QVERIFY(!node->device().isNull());
        QVERIFY(node->device().id() != chosen.name().toUtf8());

        auto *output = static_cast<AudioOutputNode *>(node.get());
        ToneFeeder feeder(output, &output->ring(), 2, kRate, 1000.0, 0.5);
        feeder.queueLimitFrames = kRate / 10;
        feeder.start();
        QSignalSpy started(node.get(), &DeviceNode::startFinished);
        node->requestStart();
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, kNodeCallDeadlineMs + kMargin);
        QVERIFY(started.at(0).at(0).toBool());

        QVERIFY(chosen.load());
        QTRY_VERIFY_WITH_TIMEOUT(!node->isStandIn(), 20000);
        QCOMPARE(node->device().id(), chosen.name().toUtf8());
        QVERIFY(moved.count() >= 1);
        QVERIFY(playsTone(chosen.name()));
        feeder.stop();
        QVERIFY(node->stop());
    }

    // Without any output listed the start fails with a reason; once one is back it works.
    void startWithoutDeviceFailsWithReason()
    {
        ScopedNullSink chosen(QStringLiteral("only"));
        QVERIFY(chosen.load());
        QVERIFY(!chosen.waitForDevice().isNull());
        std::shared_ptr<DeviceNode> node = makeNode(true);
        QSignalSpy configured(node.get(), &DeviceNode::configureFinished);
        node->requestConfigure(chosen.waitForDevice(), floatFormat(2));
        QTRY_COMPARE_WITH_TIMEOUT(configured.count(), 1, kNodeCallDeadlineMs + kMargin);
        QVERIFY(chosen.unload());
        QSignalSpy started(node.get(), &DeviceNode::startFinished);
        EventLoopProbe probe;
        node->requestStart();
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, kNodeCallDeadlineMs + kMargin);
        qInfo("longest event-loop gap around the start on an unloaded sink: %lld ms", probe.longestGapMs());
        QVERIFY(!started.at(0).at(0).toBool());
        QVERIFY2(started.at(0).at(1).toString().contains(QStringLiteral("is gone")),
                 qPrintable(started.at(0).at(1).toString()));
        node->requestStop();
        QVERIFY(chosen.load());
        QVERIFY(!chosen.waitForDevice().isNull());
        DeviceManager::instance()->refreshAudio();
        QSignalSpy again(node.get(), &DeviceNode::startFinished);
        node->requestStart();
        QTRY_COMPARE_WITH_TIMEOUT(again.count(), 1, kNodeCallDeadlineMs + kMargin);
        QVERIFY2(again.at(0).at(0).toBool(), qPrintable(again.at(0).at(1).toString()));
        QVERIFY(node->stop());
    }
};

VANTOR_TEST_MAIN(DeviceRequestsAudioTest)
#include "tst_devicerequests_audio.moc"
