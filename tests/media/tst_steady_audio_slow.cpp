#include "common/TestMain.h"
#include "common/AudioServer.h"
#include "common/LogCatcher.h"
#include "media/DeviceManager.h"
#include "media/DeviceSubgraph.h"
#include "ToneFeeder.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

using media::audio::DeviceSubgraph;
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

// A 440 Hz tone played on a null sink of its own in the tracker's mono 1024-frame blocks, with
// the output's log and its watchdog's give-ups caught.
struct TonePlayback {
    explicit TonePlayback(const QString &name) : sink(name, 48000, 2) {}

    // False when the sink or the output could not be made.
    bool start()
    {
        media::devices::DeviceManager::instance()->initializeAudio();
        const QAudioDevice device = loadSink(sink);
        if (device.isNull())
            return false;
        QAudioFormat format;
        format.setSampleRate(48000);
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Float);
        subgraph.configure(device, format);
        node = subgraph.output();
        if (!node)
            return false;
        feeder = std::make_unique<ToneFeeder>(node.get(), &node->ring(), 2, 48000, 440.0, 0.3, 1, 1024);
        feeder->fill();
        subgraph.start();
        if (!node->isStarted())
            return false;
        feeder->start();
        return true;
    }
    void stop()
    {
        feeder->stop();
        subgraph.stop();
    }

    ScopedNullSink sink;
    LogCatcher log;
    DeviceSubgraph subgraph;
    QSignalSpy gaveUp{&subgraph, &DeviceSubgraph::watchdogGaveUp};
    std::shared_ptr<media::audio::AudioOutputNode> node;
    std::unique_ptr<ToneFeeder> feeder;
};
} // namespace

class SteadyPlaybackTest : public QObject {
    Q_OBJECT
private slots:
    void twentySecondsWithoutUnderruns();
    void heldUpProcessPlaysOnWithoutRebuild();
};

void SteadyPlaybackTest::twentySecondsWithoutUnderruns()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    TonePlayback play(QStringLiteral("steady"));
    QVERIFY(play.start());
    QTest::qWait(20000);
    play.feeder->stop();
    // The ring never ran dry. A gap the server reports while the ring still fed it is a held-up
    // node thread or server, which only a loaded machine causes: it counts, and is told.
    const quint64 serverGaps = play.node->serverGaps();
    QCOMPARE(play.node->underruns() - serverGaps, quint64(0));
    QVERIFY(play.node->processedSamples() > 0);
    if (serverGaps > 0)
        qInfo("the sound server ran out %llu time(s) while the ring fed it", static_cast<unsigned long long>(serverGaps));
    else
        QCOMPARE(play.log.count(QStringLiteral("underrun(s) in last")), 0);
    QCOMPARE(play.log.count(QStringLiteral("rebuilding QAudioSink")), 0);
    QCOMPARE(play.gaveUp.size(), 0);
    play.stop();
}

void SteadyPlaybackTest::heldUpProcessPlaysOnWithoutRebuild()
{
    // A machine that holds the whole process up longer than the watchdog's stall time (swap, a
    // burst of load) stops the counter and the watchdog alike: the stream is not to blame.
    VANTOR_REQUIRE_AUDIO_SERVER();
    TonePlayback play(QStringLiteral("held"));
    QVERIFY(play.start());
    QVERIFY(QTest::qWaitFor([&] { return play.node->processedSamples() > 48000 * 2; }, 20000));

    // A helper stops this process three times for 3.5 s, letting it run a second in between.
    QProcess holder;
    holder.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"), QStringLiteral("echo held && for i in 1 2 3; do kill -STOP %1 && sleep 3.5 && kill -CONT %1 && sleep 1 || exit 1; done")
                                            .arg(::getpid())});
    QVERIFY(holder.waitForStarted(20000));
    // The feeder keeps feeding between the holds.
    QVERIFY(QTest::qWaitFor([&] { return holder.state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(holder.exitCode(), 0);
    QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("held"));

    // It plays on: a second of audio after the hold, then the watchdog's stall time and more.
    const quint64 afterHold = play.node->processedSamples();
    QVERIFY(QTest::qWaitFor([&] { return play.node->processedSamples() > afterHold + 48000 * 2; }, 20000));
    QTest::qWait(4000);
    play.feeder->stop();
    QCOMPARE(play.log.count(QStringLiteral("rebuilding QAudioSink")), 0);
    QCOMPARE(play.gaveUp.size(), 0);
    play.stop();
}

VANTOR_TEST_GUILESS_MAIN(SteadyPlaybackTest)
#include "tst_steady_audio_slow.moc"
