/*
 * Tests audio device nodes without a real stream: each node owns a named running thread, bad
 * formats are refused, and blocks are converted between planar double blocks and interleaved float
 * rings. A device subgraph is also checked, replacing its output node whenever it is reconfigured.
 * Most tests configure a node with a null device and then drive process() or the ring directly, so
 * they check the channel mapping and sample conversion while no device plays. The wire conversion
 * rows pin the integer scaling, clamping and rounding that floatToWire and wireToFloat apply.
 */
#include "common/TestMain.h"
#include "common/LogCatcher.h"
#include "media/AudioInputNode.h"
#include "media/AudioOutputNode.h"
#include "media/DeviceManager.h"
#include "media/DeviceSubgraph.h"
#include "media/RunOnNodeThread.h"
#include "media/SampleConversion.h"

#include <QTest>
#include <memory>
#include <vector>

using namespace media::audio;
using vantor::test::LogCatcher;

namespace {
QAudioFormat makeFormat(int rate, int channels, QAudioFormat::SampleFormat sampleFormat)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleFormat(sampleFormat);
    return format;
}

// Returned as the common DeviceNode base, so one test body covers both the input and the output
// node.
std::unique_ptr<DeviceNode> makeNode(bool output)
{
    if (output)
        return std::make_unique<AudioOutputNode>();
    return std::make_unique<AudioInputNode>();
}
} // namespace

class DeviceNodesTest : public QObject {
    Q_OBJECT
private slots:
    // The manager is initialized once up front, before the nodes are created.
    void initTestCase() { media::devices::DeviceManager::instance()->initializeAudio(); }
    void threadsAndCharacter_data();
    void threadsAndCharacter();
    void refusedConfigurations_data();
    void refusedConfigurations();
    void outputInterleavesBlocks_data();
    void outputInterleavesBlocks();
    void outputWritesWholeFramesIntoAFullRing();
    void inputSpreadsDeviceChannels_data();
    void inputSpreadsDeviceChannels();
    void wireConversion_data();
    void wireConversion();
    void subgraphNeedsConfiguration();
};

void DeviceNodesTest::threadsAndCharacter_data()
{
    QTest::addColumn<bool>("output");
    QTest::addColumn<QString>("threadName");
    QTest::addColumn<QString>("typeID");
    QTest::newRow("output") << true << "audio-io-out" << "media.audio.output";
    QTest::newRow("input") << false << "audio-io-in" << "media.audio.input";
}

void DeviceNodesTest::threadsAndCharacter()
{
    QFETCH(bool, output);
    QFETCH(QString, threadName);
    QFETCH(QString, typeID);
    auto node = makeNode(output);
    QThread *thread = node->nodeThread();
    QVERIFY(thread && thread->isRunning());
    QCOMPARE(thread->objectName(), threadName);
    QThread *ranOn = nullptr;
    // runOnNodeThread runs the callable on the node's own thread; the nested call shows that, when
    // already on that thread, it runs inline.
    runOnNodeThread(node.get(), [&] {
        ranOn = QThread::currentThread();
        // Nested use on the node thread runs directly.
        runOnNodeThread(node.get(), [&] { QCOMPARE(QThread::currentThread(), ranOn); });
    });
    QCOMPARE(ranOn, thread);
    const ProcessorCharacter &character = node->character();
    QCOMPARE(character.typeID, typeID);
    // An output node takes audio in and gives none out, and an input node does the reverse.
    QCOMPARE(character.takesAudioInput, output);
    QCOMPARE(character.givesAudioOutput, !output);
    QVERIFY(character.userCreatable && character.userVisible);
    QVERIFY(!character.intrinsicToSong && !character.intrinsicTrack);
}

void DeviceNodesTest::refusedConfigurations_data()
{
    QTest::addColumn<bool>("output");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("warning");
    // Each of the four limits is checked for both node kinds: rates of 0 and 400000 and channel
    // counts of 0 and 40 are rejected.
    for (bool output : {true, false}) {
        const char *kind = output ? "output" : "input";
        const QString prefix = QLatin1String(output ? "AudioOutputNode" : "AudioInputNode");
        QTest::addRow("%s rate 0", kind) << output << 0 << 2 << prefix + ": implausible sampleRate";
        QTest::addRow("%s rate 400000", kind) << output << 400000 << 2 << prefix + ": implausible sampleRate";
        QTest::addRow("%s 0 channels", kind) << output << 44100 << 0 << prefix + ": implausible channelCount";
        QTest::addRow("%s 40 channels", kind) << output << 44100 << 40 << prefix + ": implausible channelCount";
    }
}

void DeviceNodesTest::refusedConfigurations()
{
    QFETCH(bool, output);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(QString, warning);
    LogCatcher log;
    auto node = makeNode(output);
    // Configuring with a null device and 8192 ring frames must be refused because of the format,
    // with exactly one warning.
    node->configure(QAudioDevice(), makeFormat(rate, channels, QAudioFormat::Float), 8192);
    QCOMPARE(log.count(warning), 1);
    QVERIFY(!node->hasStream());
    // A slot count of 0 means no ring was allocated for the refused configuration.
    QCOMPARE(node->ring().slotCount(), quint64(0));
    // Starting an unconfigured node fails and logs the "not configured" message exactly once.
    QVERIFY(!node->start());
    const QString notConfigured = QLatin1String(output ? "AudioOutputNode" : "AudioInputNode")
                                  + QLatin1String("::start: not configured");
    QCOMPARE(log.count(notConfigured), 1);
    QVERIFY(!node->isStarted());
}

void DeviceNodesTest::outputInterleavesBlocks_data()
{
    QTest::addColumn<int>("deviceChannels");
    QTest::addColumn<int>("blockChannels");
    QTest::addColumn<QVector<float>>("firstFrame");
    // Block channel c holds the value c + 1 (then c + 1.5 on the second frame).
    QTest::newRow("mono block on every stereo channel") << 2 << 1 << QVector<float>{1, 1};
    // Block channels beyond the device's count are dropped.
    QTest::newRow("three channels on stereo") << 2 << 3 << QVector<float>{1, 2};
    // Device channels that have no block channel are filled with silence.
    QTest::newRow("stereo on four channels") << 4 << 2 << QVector<float>{1, 2, 0, 0};
    QTest::newRow("mono on mono") << 1 << 1 << QVector<float>{1};
}

void DeviceNodesTest::outputInterleavesBlocks()
{
    QFETCH(int, deviceChannels);
    QFETCH(int, blockChannels);
    QFETCH(QVector<float>, firstFrame);
    AudioOutputNode node;
    node.configure(QAudioDevice(), makeFormat(44100, deviceChannels, QAudioFormat::Float), 1024);
    const int frames = 1024;
    std::vector<double> block(size_t(frames) * blockChannels);
    for (int c = 0; c < blockChannels; ++c)
        for (int f = 0; f < frames; ++f)
            block[size_t(c) * frames + f] = c + 1 + (f % 2) * 0.5;
    AudioContext context;
    context.frames = frames;
    context.channels = uint64_t(blockChannels);
    context.data = block.data();
    node.process(context);
    // The ring stores interleaved samples: 1024 frames on a stereo device are 2048 samples.
    QCOMPARE(node.ring().readAvailable(), quint64(frames) * deviceChannels);
    std::vector<float> out(size_t(frames) * deviceChannels);
    node.ring().read(out.data(), out.size());
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < deviceChannels; ++c) {
            // An entry of 0 in firstFrame marks a silent channel, which stays 0 on every frame.
            const float expected = firstFrame[c] == 0 ? 0.0f : firstFrame[c] + (f % 2) * 0.5f;
            QCOMPARE(out[size_t(f) * deviceChannels + c], expected);
        }
    }
    QCOMPARE(node.droppedSamples(), quint64(0));
}

void DeviceNodesTest::outputWritesWholeFramesIntoAFullRing()
{
    // A stereo ring of 1000 frames has 2047 free slots: an odd number of samples.
    AudioOutputNode node;
    node.configure(QAudioDevice(), makeFormat(44100, 2, QAudioFormat::Float), 1000);
    // The ring is asked for 1000 frames and reports 2047 free samples.
    QCOMPARE(node.ring().writeAvailable(), quint64(2047));
    std::vector<double> block(2 * 300);
    std::fill(block.begin(), block.begin() + 300, 0.25); // left
    std::fill(block.begin() + 300, block.end(), -0.75);  // right
    AudioContext context;
    context.frames = 300;
    context.channels = 2;
    context.data = block.data();
    for (int i = 0; i < 5; ++i)
        node.process(context);
    // Five blocks of 600 samples offer 3000, but only whole frames are kept: 1023 frames, or 2046
    // samples. The odd last slot stays empty.
    QCOMPARE(node.ring().readAvailable(), quint64(2046));
    // Everything that did not fit is counted as dropped: 3000 − 2046 = 954.
    QCOMPARE(node.droppedSamples(), quint64(5 * 600 - 2046));
    std::vector<float> out(2046);
    node.ring().read(out.data(), out.size());
    // Room for one more frame after draining: channels stay in place.
    node.process(context);
    std::vector<float> more(600);
    const uint64_t got = node.ring().read(more.data(), more.size());
    QCOMPARE(got % 2, quint64(0));
    for (size_t i = 0; i < got; i += 2) {
        QCOMPARE(more[i], 0.25f);
        QCOMPARE(more[i + 1], -0.75f);
    }
}

void DeviceNodesTest::inputSpreadsDeviceChannels_data()
{
    QTest::addColumn<int>("deviceChannels");
    QTest::addColumn<int>("contextChannels");
    QTest::newRow("mono device, stereo context") << 1 << 2;
    QTest::newRow("stereo device, mono context") << 2 << 1;
    QTest::newRow("stereo device, stereo context") << 2 << 2;
}

void DeviceNodesTest::inputSpreadsDeviceChannels()
{
    QFETCH(int, deviceChannels);
    QFETCH(int, contextChannels);
    AudioInputNode node;
    node.configure(QAudioDevice(), makeFormat(44100, deviceChannels, QAudioFormat::Float), 1024);
    // 256 frames are waiting; the consumer asks for 512.
    std::vector<float> captured(size_t(256) * deviceChannels);
    for (int f = 0; f < 256; ++f)
        for (int c = 0; c < deviceChannels; ++c)
            captured[size_t(f) * deviceChannels + c] = float(c + 1) * 0.25f;
    QCOMPARE(node.ring().write(captured.data(), captured.size()), quint64(captured.size()));
    // The block is prefilled with 9.0, so any sample process() fails to write would show up.
    std::vector<double> block(size_t(512) * contextChannels, 9.0);
    AudioContext context;
    context.frames = 512;
    context.channels = uint64_t(contextChannels);
    context.data = block.data();
    node.process(context);
    for (int c = 0; c < contextChannels; ++c) {
        for (int f = 0; f < 512; ++f) {
            // Context channels with no device channel, and frames past the 256 captured, must be
            // zeroed. The channels are not duplicated in either direction.
            const double expected = (c < deviceChannels && f < 256) ? (c + 1) * 0.25 : 0.0;
            QCOMPARE(block[size_t(c) * 512 + f], expected);
        }
    }
    // process() consumed all 256 waiting frames, even though it asked for 512.
    QCOMPARE(node.ring().readAvailable(), quint64(0));
}

void DeviceNodesTest::wireConversion_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QVector<float>>("floats");
    QTest::addColumn<QVector<qint64>>("wire");
    QTest::addColumn<QVector<float>>("back");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Int16 writes scale by 32767 and clamp, so 1.5 becomes 32767. NaN also comes out as 32767,
    // and 0.5 × 32767 = 16383.5 truncates to 16383. Reading back divides by 32768.
    QTest::newRow("int16")
        << int(QAudioFormat::Int16) << QVector<float>{1.5f, -1.5f, 0.5f, nan, 0.0f}
        << QVector<qint64>{32767, -32767, 16383, 32767, 0}
        << QVector<float>{32767.0f / 32768, -32767.0f / 32768, 16383.0f / 32768, 32767.0f / 32768, 0};
    // Int32 writes scale by 2147483647 and clamp, so 2.0 becomes 2147483647. The value 2147483647
    // reads back within 1e-6 of 1.0.
    QTest::newRow("int32")
        << int(QAudioFormat::Int32) << QVector<float>{1.0f, -1.0f, 0.5f, 2.0f}
        << QVector<qint64>{2147483647, -2147483647, 1073741823, 2147483647}
        << QVector<float>{1.0f, -1.0f, 0.5f, 1.0f};
    // UInt8 is offset by 128 and scaled by 127: 1.0 gives 255, −1.0 gives 1, and 0.5 gives 128 +
    // 63.5, truncated to 191. Reading back computes (w − 128) / 128.
    QTest::newRow("uint8")
        << int(QAudioFormat::UInt8) << QVector<float>{1.0f, -1.0f, 0.0f, 0.5f}
        << QVector<qint64>{255, 1, 128, 191}
        << QVector<float>{127.0f / 128, -127.0f / 128, 0.0f, 63.0f / 128};
}

void DeviceNodesTest::wireConversion()
{
    QFETCH(int, format);
    QFETCH(QVector<float>, floats);
    QFETCH(QVector<qint64>, wire);
    QFETCH(QVector<float>, back);
    const auto sampleFormat = QAudioFormat::SampleFormat(format);
    // Bytes per sample selects how each raw value is read below: 1, 2 or 4 bytes.
    const int b = wireBytesPerSample(sampleFormat);
    QByteArray bytes(floats.size() * b, '\0');
    floatToWire(floats.constData(), bytes.data(), uint64_t(floats.size()), sampleFormat);
    for (qsizetype i = 0; i < floats.size(); ++i) {
        qint64 value = 0;
        // Eight-bit samples are unsigned; the wider ones are read as signed integers in the
        // machine's byte order.
        if (b == 1)
            value = quint8(bytes[i]);
        else if (b == 2)
            value = reinterpret_cast<const qint16 *>(bytes.constData())[i];
        else
            value = reinterpret_cast<const qint32 *>(bytes.constData())[i];
        QCOMPARE(value, wire[i]);
    }
    QVector<float> decoded(floats.size());
    wireToFloat(bytes.constData(), decoded.data(), uint64_t(floats.size()), sampleFormat);
    for (qsizetype i = 0; i < floats.size(); ++i)
        QVERIFY2(qAbs(decoded[i] - back[i]) < 1e-6f, qPrintable(QString::number(decoded[i])));
}

void DeviceNodesTest::subgraphNeedsConfiguration()
{
    LogCatcher log;
    DeviceSubgraph subgraph;
    // Starting before configure only logs a warning and creates no output node.
    subgraph.start();
    QCOMPARE(log.count(QStringLiteral("DeviceSubgraph::start: not configured")), 1);
    QVERIFY(!subgraph.output());
    // A channel count of 0 is raised to 1 rather than refused.
    subgraph.configure(QAudioDevice(), makeFormat(44100, 0, QAudioFormat::Float));
    QCOMPARE(subgraph.channels(), 1);
    QVERIFY(subgraph.output());
    // The weak pointer holds no ownership, so its expiry shows that the subgraph released the old
    // node.
    std::weak_ptr<AudioOutputNode> first = subgraph.output();
    subgraph.configure(QAudioDevice(), makeFormat(48000, 2, QAudioFormat::Int16));
    QVERIFY(first.expired()); // the old node went with the new configuration
    QCOMPARE(subgraph.channels(), 2);
    QCOMPARE(subgraph.output()->channelCount(), quint64(2));
    // Without an explicit ring size, the output node gets 8192 frames.
    QCOMPARE(subgraph.output()->ringFrames(), quint64(8192));
}

VANTOR_TEST_GUILESS_MAIN(DeviceNodesTest)
#include "tst_devicenodes.moc"
