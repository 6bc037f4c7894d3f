// Many lifetimes of the output and input nodes with every thread busy at once: a producer and a
// consumer on their own threads, start, stop and rebuild from the owner, the devices unloaded
// and loaded again, and the nodes destroyed from yet another thread. Built for the thread and
// address sanitizers as well (scripts/test.sh --sanitize).

#include "common/TestMain.h"
#include "common/AudioServer.h"
#include "media/AudioContext.h"
#include "media/AudioInputNode.h"
#include "media/AudioOutputNode.h"
#include "media/DeviceManager.h"
#include "media/RunOnNodeThread.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using media::audio::AudioInputNode;
using media::audio::AudioOutputNode;
using media::devices::DeviceManager;
using namespace vantor::test;

namespace {

constexpr int rate = 44100;
constexpr int cycles = 300;
// Every this many cycles both devices vanish and come back while the nodes run.
constexpr int vanishEvery = 30;

QAudioFormat stereoFloat()
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Float);
    return format;
}

// Hands blocks to the output node while there is room, as a player's render thread does.
void produce(AudioOutputNode &node, std::atomic<bool> &running)
{
    constexpr uint64_t frames = 256;
    std::vector<double> block(frames);
    double phase = 0.0;
    while (running) {
        if (node.ring().writeAvailable() < frames * node.channelCount()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        for (double &v : block) {
            v = 0.25 * std::sin(phase);
            phase = std::fmod(phase + 2.0 * M_PI * 440.0 / rate, 2.0 * M_PI);
        }
        AudioContext context;
        context.frames = frames;
        context.channels = 1;
        context.data = block.data();
        node.process(context);
    }
}

// Drains the input node's ring, as a recorder's consumer does.
void consume(AudioInputNode &node, std::atomic<bool> &running)
{
    std::vector<float> scratch(4096);
    while (running) {
        if (node.ring().read(scratch.data(), scratch.size()) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Destroys the node on a thread of its own and waits for that thread.
template <typename Node>
void destroyElsewhere(std::unique_ptr<Node> node)
{
    std::thread([doomed = std::move(node)]() mutable { doomed.reset(); }).join();
}

// Threads of this process with the name (as the kernel lists it).
int threadsNamed(const QByteArray &name)
{
    int count = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++count;
    }
    return count;
}

} // namespace

class NodeStressTest : public QObject {
    Q_OBJECT
private slots:
    // Hundreds of streams and device changes would disturb the tests that share the server:
    // this test gets a server of its own.
    void initTestCase()
    {
        if (audioServerAvailable())
            QVERIFY(server.start());
        DeviceManager::instance()->initializeAudio();
    }
    void nodesSurviveEveryLifetime();
    void droppedNodesEndTheirThreads();

private:
    ScopedAudioServer server;
};

void NodeStressTest::nodesSurviveEveryLifetime()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    DeviceManager *manager = DeviceManager::instance();
    ScopedNullSink sink(QStringLiteral("stress"));
    QVERIFY(sink.load());
    const QString sinkKey = QString::fromLatin1(sink.name().toUtf8().toHex());

    const qint64 pid = QCoreApplication::applicationPid();
    const QString sourceName = QStringLiteral("vantor_stress_in_%1").arg(pid);
    const QString fifo = QDir::temp().filePath(sourceName + QStringLiteral(".fifo"));
    const QString sourceArguments =
        QStringLiteral("source_name=%1 file=%2 format=float32le rate=44100 channels=2 "
                       "source_properties=device.description=Vantor_Stress_In_%3")
            .arg(sourceName, fifo)
            .arg(pid);
    const QString sourceKey = QString::fromLatin1(sourceName.toUtf8().toHex());
    int sourceModule = loadModule(QStringLiteral("module-pipe-source"), sourceArguments);
    QVERIFY(sourceModule >= 0);
    auto unloadSource = qScopeGuard([&] {
        if (sourceModule >= 0)
            unloadModule(sourceModule);
    });
    QTRY_VERIFY_WITH_TIMEOUT(!manager->findAudioOutput(sinkKey).isNull()
                                 && !manager->findAudioInput(sourceKey).isNull(), 20000);

    for (int cycle = 0; cycle < cycles; ++cycle) {
        const QAudioDevice outputDevice = manager->findAudioOutput(sinkKey);
        const QAudioDevice inputDevice = manager->findAudioInput(sourceKey);
        QVERIFY2(!outputDevice.isNull() && !inputDevice.isNull(), qPrintable(QString::number(cycle)));
        auto output = std::make_unique<AudioOutputNode>();
        auto input = std::make_unique<AudioInputNode>();
        output->configure(outputDevice, stereoFloat(), 2048);
        input->configure(inputDevice, stereoFloat(), 2048);

        std::atomic<bool> running{true};
        std::thread producer(produce, std::ref(*output), std::ref(running));
        std::thread consumer(consume, std::ref(*input), std::ref(running));
        auto join = qScopeGuard([&] {
            running = false;
            producer.join();
            consumer.join();
        });

        // Qt's device lists may drop a device for a moment after devices came and went, so a
        // start may find the device missing: the node then starts once it is back.
        output->start();
        input->start();
        QVERIFY(output->isStarted() && input->isStarted());
        // A rebuild queued behind a running stream, and one racing a stop and a new start.
        QMetaObject::invokeMethod(output.get(), "rebuildSink", Qt::QueuedConnection);
        QMetaObject::invokeMethod(input.get(), "rebuildSource", Qt::QueuedConnection);
        if (cycle % 2 == 1) {
            output->stop();
            input->stop();
            QVERIFY(!output->isStarted() && !input->isStarted());
            QMetaObject::invokeMethod(output.get(), "rebuildSink", Qt::QueuedConnection);
            output->start();
            input->start();
            QVERIFY(output->isStarted() && input->isStarted());
        }
        // The output keeps playing through all of it, the input keeps its stream.
        const uint64_t played = output->processedSamples();
        QTRY_VERIFY_WITH_TIMEOUT(output->processedSamples() > played && output->hasStream(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(input->hasStream() && !input->isDeviceMissing(), 20000);

        if (cycle % vanishEvery == vanishEvery - 1) {
            QVERIFY(sink.unload());
            QVERIFY(unloadModule(sourceModule));
            sourceModule = -1;
            QTRY_VERIFY_WITH_TIMEOUT(output->isDeviceMissing() && input->isDeviceMissing(), 20000);
            QVERIFY(sink.load());
            sourceModule = loadModule(QStringLiteral("module-pipe-source"), sourceArguments);
            QVERIFY(sourceModule >= 0);
            QTRY_VERIFY_WITH_TIMEOUT(!output->isDeviceMissing() && output->hasStream()
                                         && !input->isDeviceMissing() && input->hasStream(), 20000);
            const uint64_t returned = output->processedSamples();
            QTRY_VERIFY_WITH_TIMEOUT(output->processedSamples() > returned, 20000);
        }

        join.dismiss();
        running = false;
        producer.join();
        consumer.join();
        // Every other cycle the owner stops the nodes first; otherwise they go down running.
        if (cycle % 4 < 2) {
            output->stop();
            input->stop();
        }
        destroyElsewhere(std::move(output));
        destroyElsewhere(std::move(input));
    }
}

// Owners that hold their nodes from create() let them go at any point of their requests: before
// the configuration is answered, while a start is on its way, right after a stop. Each node's own
// thread tears it down after what it was asked, and ends: none is left, none crashes the process
// while the threads of the nodes before it end and the next ones start.
void NodeStressTest::droppedNodesEndTheirThreads()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    QAudioFormat input = stereoFloat();
    input.setChannelCount(1);
    constexpr int lifetimes = 120;
    for (int cycle = 0; cycle < lifetimes; ++cycle) {
        auto output = media::audio::DeviceNode::create<AudioOutputNode>();
        auto in = media::audio::DeviceNode::create<AudioInputNode>();
        QSignalSpy outputStarted(output.get(), &media::audio::DeviceNode::startFinished);
        QSignalSpy inputStarted(in.get(), &media::audio::DeviceNode::startFinished);
        output->requestConfigureChoice(QString(), stereoFloat(), 2048);
        in->requestConfigureChoice(QString(), input, 2048);
        const int stage = cycle % 4;
        if (stage >= 1) {
            output->requestStart();
            in->requestStart();
        }
        if (stage >= 2) {
            QTRY_VERIFY_WITH_TIMEOUT(!outputStarted.isEmpty() && !inputStarted.isEmpty(), 20000);
            QVERIFY(outputStarted.first().first().toBool());
        }
        if (stage == 3) {
            output->requestStop();
            in->requestStop();
        }
        // A caller that gave up on its call at once: the call never runs, its wake-up of the
        // node thread is still on its way while the node is dropped.
        if (cycle % 2 == 1) {
            media::audio::runOnNodeThread(output.get(), [] {}, 0);
            media::audio::runOnNodeThread(in.get(), [] {}, 0);
        }
        output.reset();
        in.reset();
        // A few at a time: the ends of the last ones overlap the next ones' starts.
        if (cycle % 8 == 7) {
            QTRY_VERIFY_WITH_TIMEOUT(threadsNamed("audio-io-out") == 0 && threadsNamed("audio-io-in") == 0,
                                     30000);
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(threadsNamed("audio-io-out") == 0 && threadsNamed("audio-io-in") == 0, 30000);
}

VANTOR_TEST_GUILESS_MAIN(NodeStressTest)
#include "tst_nodestress_audio.moc"
