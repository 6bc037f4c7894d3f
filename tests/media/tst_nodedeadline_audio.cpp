// Device nodes whose thread hangs or whose device is gone never hold the calling thread past
// the call deadline; the server's default source is the default input.

#include "common/AudioServer.h"
#include "common/EventLoopProbe.h"
#include "common/LogCatcher.h"
#include "common/TestMain.h"
#include "media/AudioInputNode.h"
#include "media/AudioOutputNode.h"
#include "media/DeviceManager.h"
#include "media/RunOnNodeThread.h"
#include "media/SoundServer.h"

#include <QElapsedTimer>
#include <QMediaDevices>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QTest>

using media::audio::AudioInputNode;
using media::audio::AudioOutputNode;
using media::audio::DeviceNode;
using media::audio::kNodeCallDeadlineMs;
using media::devices::DeviceManager;
using namespace vantor::test;

namespace {

// Generous room over the deadline for a loaded machine or a sanitizer build; the point is that
// a call ends at all, where it used to wait for good.
constexpr int kMargin = 15000;

QAudioFormat floatFormat(int channels)
{
    QAudioFormat format;
    format.setSampleRate(44100);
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

QAudioDevice listedDevice(bool output, const QString &name)
{
    return output ? outputDevice(name) : inputDevice(name);
}

// A sink, or a source over a sink's monitor, of the test's own that it can unplug.
class Pluggable {
public:
    explicit Pluggable(bool output) : output(output), sink(QStringLiteral("deadline"))
    {
        source = QStringLiteral("deadline_in_%1_%2").arg(QCoreApplication::applicationPid()).arg(counter++);
    }
    ~Pluggable() { unplug(); }

    QString name() const { return output ? sink.name() : source; }
    bool plug()
    {
        if (!sink.load())
            return false;
        if (!output && sourceModule < 0)
            sourceModule = loadModule(QStringLiteral("module-virtual-source"),
                                      QStringLiteral("source_name=%1 master=%2.monitor "
                                                     "source_properties=device.description=Vantor_%1")
                                          .arg(source, sink.name()));
        return output || sourceModule >= 0;
    }
    bool unplug()
    {
        bool ok = true;
        if (sourceModule >= 0) {
            ok = unloadModule(sourceModule);
            sourceModule = -1;
        }
        if (output)
            ok = sink.unload() && ok;
        return ok;
    }
    QAudioDevice waitForDevice() const
    {
        QAudioDevice device;
        QTest::qWaitFor([&] { return !(device = listedDevice(output, name())).isNull(); }, 15000);
        return device;
    }

private:
    static inline int counter = 0;
    bool output;
    ScopedNullSink sink;
    QString source;
    int sourceModule = -1;
};

// Whether the node's stream makes progress within the deadline.
bool makesProgress(const DeviceNode &node)
{
    const uint64_t from = node.processedSamples();
    return QTest::qWaitFor([&] { return node.processedSamples() > from + 4410; }, 20000);
}

} // namespace

class NodeDeadlineAudioTest : public QObject {
    Q_OBJECT

    // Devices are unplugged here: on a server of the test's own.
    ScopedAudioServer server;

private slots:
    void initTestCase()
    {
        VANTOR_REQUIRE_AUDIO_SERVER();
        QVERIFY(server.start());
        DeviceManager::instance()->initializeAudio();
    }

    void stuckThreadFailsWithinDeadline_data()
    {
        QTest::addColumn<bool>("output");
        QTest::newRow("output") << true;
        QTest::newRow("input") << false;
    }

    // A node thread that hangs (as inside Qt on a vanished device): every call returns false
    // within the deadline, the caller's events keep flowing, dropping the node does not wait,
    // and the abandoned node is deleted by its own thread once that comes back.
    void stuckThreadFailsWithinDeadline()
    {
        QFETCH(bool, output);
        Pluggable device(output);
        QVERIFY(device.plug());
        const QAudioDevice qtDevice = device.waitForDevice();
        QVERIFY(!qtDevice.isNull());
        std::shared_ptr<DeviceNode> node = makeNode(output);
        QVERIFY(node->configure(qtDevice, floatFormat(output ? 2 : 1)));

        auto gate = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(node.get(), [gate] { gate->acquire(); }, Qt::QueuedConnection);
        auto releaseGate = qScopeGuard([gate] { gate->release(); });

        EventLoopProbe probe;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!node->start());
        QVERIFY2(clock.elapsed() < kNodeCallDeadlineMs + kMargin, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(node->isStuck());
        clock.restart();
        QVERIFY(!node->stop());
        QVERIFY(!node->configure(qtDevice, floatFormat(output ? 2 : 1)));
        QVERIFY(clock.elapsed() < kNodeCallDeadlineMs + kMargin);
        const qint64 fires = probe.fireCount();
        QTRY_VERIFY_WITH_TIMEOUT(probe.fireCount() > fires + 10, 10000);

        QPointer<QObject> watch(node.get());
        clock.restart();
        node.reset();
        QVERIFY(clock.elapsed() < kMargin);
        QVERIFY(!watch.isNull());
        releaseGate.dismiss();
        gate->release();
        QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 20000);

        // A fresh node on the same device plays.
        std::shared_ptr<DeviceNode> fresh = makeNode(output);
        QVERIFY(fresh->configure(qtDevice, floatFormat(output ? 2 : 1)));
        QVERIFY(fresh->start());
        QVERIFY(makesProgress(*fresh));
        QVERIFY(fresh->stop());
    }

    void goneDeviceIsNeverStarted_data()
    {
        QTest::addColumn<bool>("output");
        QTest::newRow("output") << true;
        QTest::newRow("input") << false;
    }

    // The device is unplugged and the node started at once, before any poll of the lists: the
    // start fails within the deadline, and after the device is back a start works.
    void goneDeviceIsNeverStarted()
    {
        QFETCH(bool, output);
        LogCatcher log;
        Pluggable device(output);
        QVERIFY(device.plug());
        const QAudioDevice qtDevice = device.waitForDevice();
        QVERIFY(!qtDevice.isNull());
        std::shared_ptr<DeviceNode> node = makeNode(output);
        QVERIFY(node->configure(qtDevice, floatFormat(output ? 2 : 1)));
        QVERIFY(node->start());
        QVERIFY(makesProgress(*node));
        QVERIFY(node->stop());

        QVERIFY(device.unplug());
        // Until Qt's own list drops it, without running events: the lists' poll stays behind,
        // so only the node's own check stands between the start and the vanished device.
        QElapsedTimer gone;
        gone.start();
        while (!listedDevice(output, device.name()).isNull() && gone.elapsed() < 15000)
            QThread::msleep(1);
        QVERIFY(listedDevice(output, device.name()).isNull());
        EventLoopProbe probe;
        QElapsedTimer clock;
        clock.start();
        const bool started = node->start();
        const qint64 took = clock.elapsed();
        QCoreApplication::processEvents();
        qInfo("start after the unplug took %lld ms, longest event gap %lld ms", took, probe.longestGapMs());
        QVERIFY(!started);
        QVERIFY(took < kNodeCallDeadlineMs + kMargin);
        // Refused on the node's thread, not abandoned there inside Qt.
        QVERIFY(!node->isStuck());
        QVERIFY(node->isDeviceMissing());
        QVERIFY(log.contains(QStringLiteral("is no longer present on the host")));
        const qint64 fires = probe.fireCount();
        QTRY_VERIFY_WITH_TIMEOUT(probe.fireCount() > fires + 10, 10000);
        QVERIFY(node->stop());

        QVERIFY(device.plug());
        const QAudioDevice back = device.waitForDevice();
        QVERIFY(!back.isNull());
        DeviceManager::instance()->refreshAudio();
        if (!node->hasStream())
            QVERIFY(node->configure(back, floatFormat(output ? 2 : 1)));
        QVERIFY(node->start());
        QVERIFY(makesProgress(*node));
        QVERIFY(node->stop());
    }

    // The server answers for its own devices the moment they come and go, before Qt's lists
    // follow: an unloaded device is known gone at once.
    void serverKnowsItsDevices_data()
    {
        QTest::addColumn<bool>("output");
        QTest::newRow("sink") << true;
        QTest::newRow("source") << false;
    }

    void serverKnowsItsDevices()
    {
        QFETCH(bool, output);
        using media::devices::SoundServer;
        const auto lacks = [output](const QString &name) {
            return output ? SoundServer::lacksSink(name.toUtf8()) : SoundServer::lacksSource(name.toUtf8());
        };
        Pluggable device(output);
        QVERIFY(device.plug());
        QVERIFY(!lacks(device.name()));
        QVERIFY(device.unplug());
        QVERIFY(lacks(device.name()));
        QVERIFY(lacks(QStringLiteral("vantor_never_loaded")));
    }

    void defaultInputIsTheServersDefault()
    {
        Pluggable first(false);
        Pluggable second(false);
        QVERIFY(first.plug());
        QVERIFY(second.plug());
        QVERIFY(!first.waitForDevice().isNull());
        QVERIFY(!second.waitForDevice().isNull());
        const QByteArray before = media::devices::SoundServer::defaultSourceName();
        QVERIFY(!before.isEmpty());
        auto restore = qScopeGuard([&] {
            pactl({QStringLiteral("set-default-source"), QString::fromUtf8(before)});
        });
        // Whichever of the two comes first in Qt's list, the server's choice wins.
        for (const Pluggable *chosen : {&second, &first}) {
            bool ok = false;
            pactl({QStringLiteral("set-default-source"), chosen->name()}, &ok);
            QVERIFY(ok);
            QTRY_COMPARE_WITH_TIMEOUT(DeviceManager::instance()->defaultAudioInput().id(),
                                      chosen->name().toUtf8(), 10000);
        }
    }
};

VANTOR_TEST_GUILESS_MAIN(NodeDeadlineAudioTest)
#include "tst_nodedeadline_audio.moc"
