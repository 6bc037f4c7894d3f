// The audio configuration window on the test audio server, connected to a real player as the
// main window connects it: output choice and test tone, input capture, buffer-size detection.
#include "common/TestMain.h"

#include "DeviceChoice.h"
#include "ShellTestTools.h"
#include "common/AudioServer.h"
#include "common/SignalAnalysis.h"

#include "appkit/MediaDeviceSelector.h"
#include "appkit/UnifiedAudioScope.h"
#include "media/AudioOutputNode.h"
#include "media/DeviceManager.h"
#include "media/DeviceSubgraph.h"
#include "tracker/app/ConfigurationEditor.h"
#include "tracker/app/EngineStatusWidget.h"
#include "tracker/app/KeltConfigEditorTestTone.h"
#include "tracker/engine/player/KeltPlayer.h"
#include "tracker/engine/song/Song.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <atomic>
#include <cmath>
#include <thread>

using namespace vantor::test;

namespace {

constexpr int rate = 44100;
constexpr int window10ms = rate / 100;
// -80 dBFS
constexpr double silence = 1e-4;

// The player, the status dot and the window, wired as the main window wires them.
struct Rig {
    TrackerStore store;
    std::shared_ptr<Song> song = Song::createDefault(16);
    KeltPlayer player;
    EngineStatusWidget dot;
    ConfigurationEditor editor;
    int playerOutputChanges = 0;

    explicit Rig(const QString &storedOutput = QString())
    {
        if (!storedOutput.isEmpty())
            store.settings->setCustomSetting(QStringLiteral("kelt_output_device"), storedOutput);
        player.verbose = false;
        player.setSong(song);
        player.setSettings(store.settings);
        QObject::connect(&player, &KeltPlayer::engineStatusChanged, &dot, &EngineStatusWidget::updateStatus);
    }
    ~Rig() { player.setRunning(false); }

    // The main window's first opening: set up, connect to the player, show under the pointer.
    void open()
    {
        editor.setUp(store.settings);
        QObject::connect(&editor, &ConfigurationEditor::outputChanged, &player, &KeltPlayer::onOutputChanged);
        QObject::connect(&editor, &ConfigurationEditor::outputChanged, &player, [this] { ++playerOutputChanges; });
        QObject::connect(&editor, &ConfigurationEditor::bufferSizeChanged, &player, &KeltPlayer::onBufferSizeChanged);
        QObject::connect(&player, &KeltPlayer::engineStatusChanged, &editor, &ConfigurationEditor::onEngineStatusReceived);
        editor.showUnderPointer();
    }
};

int frames(MonitorRecorder &recorder)
{
    recorder.drain();
    return int(recorder.samples().size() / recorder.channels());
}

// Whether the last `span` frames recorded are all below -80 dBFS.
bool tailSilent(MonitorRecorder &recorder, int span)
{
    const int n = frames(recorder);
    if (n < span)
        return false;
    for (int c = 0; c < recorder.channels(); ++c)
        for (int f = n - span; f < n; ++f)
            if (std::abs(recorder.samples().at(f * recorder.channels() + c)) > silence)
                return false;
    return true;
}

// The test tone's level: -12 dBFS.
const float level = KeltConfigEditorTestTone::testLevel;

// First frame from `from` on where a 10 ms window sounds at about the tone's level.
int soundFrom(MonitorRecorder &recorder, int from)
{
    const int n = frames(recorder);
    for (int f = from; f + window10ms <= n; f += window10ms / 4)
        if (rms(recorder.samples(), recorder.channels(), 0, f, window10ms) > 0.5 * level)
            return f;
    return -1;
}

// The first frame from `from` on that is not silent, once a 10 ms window sounds after it.
int firstSound(MonitorRecorder &recorder, int from)
{
    const int loud = soundFrom(recorder, from);
    if (loud < 0)
        return -1;
    int f = loud;
    while (f > from && std::abs(recorder.samples().at((f - 1) * recorder.channels())) > silence)
        --f;
    return f;
}

// A mono pipe source of this test's own, so its samples reach no other test; unloaded on
// destruction. A writer thread feeds it a 440 Hz sine at 0.8 while it lives.
struct OwnPipeSource {
    // A name of its own per source: the device list may still show the last test's source for a
    // moment after it went, and a source of the same name would be taken as listed.
    static inline int made = 0;
    QTemporaryDir dir;
    QString name = QStringLiteral("cfgpipe_%1_%2").arg(QCoreApplication::applicationPid()).arg(++made);
    QString description = QStringLiteral("Vantor_cfgpipe_%1_%2").arg(QCoreApplication::applicationPid()).arg(made);
    QString fifo = dir.filePath(QStringLiteral("source.fifo"));
    int module = -1;
    std::atomic<bool> stop{false};
    std::thread writer;

    bool load()
    {
        module = loadModule(QStringLiteral("module-pipe-source"),
                            QStringLiteral("source_name=%1 file=%2 format=float32le rate=44100 channels=1 "
                                           "source_properties=device.description=%3")
                                .arg(name, fifo, description));
        if (module < 0)
            return false;
        writer = std::thread([this] {
            const QVector<float> chunk = sine(440.0, 0.8, rate, 882, 1);
            while (!stop.load())
                if (!writeToPipe(fifo, chunk, 2000))
                    break;
        });
        auto *manager = media::devices::DeviceManager::instance();
        QElapsedTimer waited;
        waited.start();
        while (manager->findAudioInput(description).description() != description) {
            if (waited.elapsed() > 20000)
                return false;
            QTest::qWait(50);
        }
        return true;
    }
    ~OwnPipeSource()
    {
        // The writer ends before the reading side goes, or its next write raises SIGPIPE.
        stop = true;
        if (writer.joinable())
            writer.join();
        if (module >= 0)
            unloadModule(module);
    }
};

} // namespace

class TestConfigurationAudio : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void outputChoiceAndTestTone();
    void inputChoiceCaptures();
    void storedInputCapturesAtFirstOpening();
    void goneStoredOutputIsKept();
    void autoDetectFindsTheSmallestSteadySize();
    void hidingStopsAutoDetect();
};

void TestConfigurationAudio::initTestCase()
{
    qRegisterMetaType<EngineStatus>("EngineStatus");
}

void TestConfigurationAudio::outputChoiceAndTestTone()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedNullSink chosen(QStringLiteral("cfgtone"), rate, 2);
    ScopedNullSink other(QStringLiteral("cfgother"), rate, 2);
    QVERIFY(loadListed(chosen) && loadListed(other));

    Rig rig(other.description());
    rig.open();
    QVERIFY(rig.editor.isVisible());
    QVERIFY(rig.editor.hasTonePath());
    // The devices are set up on their own threads: the window does not wait for them.
    QTRY_COMPARE_WITH_TIMEOUT(rig.editor.testToneSink()->device().description(), other.description(), 20000);
    QSignalSpy outputs(&rig.editor, &ConfigurationEditor::outputChanged);

    QVERIFY(chooseDevice(rig.editor.form()->selectorOutput, chosen.description()));
    QCOMPARE(outputs.size(), 1);
    QCOMPARE(rig.playerOutputChanges, 1);
    QCOMPARE(rig.store.settings->getCustomSetting(QStringLiteral("kelt_output_device")), chosen.description());
    QTRY_COMPARE_WITH_TIMEOUT(rig.player.deviceSubgraph->device().description(), chosen.description(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.editor.testToneSink()->device().description(), chosen.description(), 20000);

    MonitorRecorder heard(chosen.name(), rate, 2);
    MonitorRecorder elsewhere(other.name(), rate, 2);
    QVERIFY(heard.start() && elsewhere.start());
    // Some silence first, then the button is held.
    QTRY_VERIFY_WITH_TIMEOUT(frames(heard) > rate / 5, 20000);
    QVERIFY(tailSilent(heard, rate / 10));
    QPushButton *test = rig.editor.form()->pushButtonTestOutput;
    const int pressedAt = frames(heard);
    QTest::mousePress(test, Qt::LeftButton);
    int onset = -1;
    QTRY_VERIFY_WITH_TIMEOUT((onset = firstSound(heard, pressedAt)) >= 0, 20000);
    // Held for four seconds; every second after the first is judged.
    const int seconds = 4;
    QTRY_VERIFY_WITH_TIMEOUT(frames(heard) > onset + seconds * rate, 60000);
    const QVector<float> &s = heard.samples();
    // It fades in: the first millisecond stays well below the tone's level.
    float attack = 0.0f;
    for (int f = onset; f < onset + rate / 1000; ++f)
        attack = std::max(attack, std::abs(s.at(f * 2)));
    QVERIFY2(attack < 0.5f * level, qPrintable(QString::number(attack)));
    const int windows = rate / window10ms;
    for (int second = 1; second < seconds; ++second) {
        const int start = onset + second * rate;
        int crossings = 0;
        float peak = 0.0f;
        for (int f = start; f < start + rate; ++f) {
            const float a = s.at((f - 1) * 2);
            const float b = s.at(f * 2);
            crossings += a < 0.0f && b >= 0.0f;
            peak = std::max(peak, std::abs(b));
            QCOMPARE(s.at(f * 2 + 1), b);
        }
        const QString where = QStringLiteral("second %1: ").arg(second);
        QVERIFY2(std::abs(crossings - 220) <= 2, qPrintable(where + QString::number(crossings)));
        QVERIFY2(std::abs(peak - level) < 0.01f, qPrintable(where + QString::number(peak)));
        // Every 10 ms holds the tone at its level: no gap, no step.
        for (int w = 0; w < windows; ++w) {
            const double r = rms(s, 2, 0, start + w * window10ms, window10ms);
            QVERIFY2(std::abs(r - level / std::sqrt(2.0)) < 0.02,
                     qPrintable(where + QStringLiteral("%1 ms: %2").arg(w * 10).arg(r)));
        }
    }
    // The other sink hears nothing.
    frames(elsewhere);
    for (float v : elsewhere.samples())
        QVERIFY(std::abs(v) <= silence);

    // Released: it fades out within a few milliseconds, then silence.
    const int releasedAt = frames(heard);
    QTest::mouseRelease(test, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(tailSilent(heard, rate / 10) && frames(heard) > releasedAt + rate / 2, 20000);
    int lastSound = -1;
    for (int f = releasedAt; f < frames(heard); ++f)
        if (std::abs(heard.samples().at(f * 2)) > silence)
            lastSound = f;
    QVERIFY(lastSound > releasedAt);
    float release = 0.0f;
    for (int f = lastSound - rate / 1000; f <= lastSound; ++f)
        release = std::max(release, std::abs(heard.samples().at(f * 2)));
    QVERIFY2(release < 0.5f * level, qPrintable(QString::number(release)));

    // Hidden while held: silent too.
    int heldAt = frames(heard);
    QTest::mousePress(test, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(soundFrom(heard, heldAt) >= 0, 20000);
    rig.editor.hide();
    const int hiddenAt = frames(heard);
    QTRY_VERIFY_WITH_TIMEOUT(tailSilent(heard, rate / 10) && frames(heard) > hiddenAt + rate / 5, 20000);
    QTest::mouseRelease(test, Qt::LeftButton);
    // Shortly after, the rendering and the stream stop: nothing starves the stream (no underrun,
    // no rebuild) while the window stays hidden.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.editor.renderTimer()->isActive() && !rig.editor.testToneSink()->isStarted(),
                             20000);
    const uint64_t hiddenUnderruns = rig.editor.testToneSink()->underruns();
    const int stoppedAt = frames(heard);
    QTRY_VERIFY_WITH_TIMEOUT(frames(heard) > stoppedAt + 2 * rate, 20000);
    QCOMPARE(rig.editor.testToneSink()->underruns(), hiddenUnderruns);

    // Shown again (the second opening builds nothing): silent until Test is pressed.
    const auto tone = rig.editor.testTone();
    const auto sink = rig.editor.testToneSink();
    QTimer *timer = rig.editor.renderTimer();
    rig.editor.setUp(rig.store.settings);
    rig.editor.showUnderPointer();
    QCOMPARE(rig.editor.testTone(), tone);
    QCOMPARE(rig.editor.testToneSink(), sink);
    QCOMPARE(rig.editor.renderTimer(), timer);
    QVERIFY(timer->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(rig.editor.testToneSink()->isStarted(), 20000);
    const int shownAt = frames(heard);
    QTRY_VERIFY_WITH_TIMEOUT(frames(heard) > shownAt + rate / 2, 20000);
    QCOMPARE(soundFrom(heard, shownAt), -1);
    heldAt = frames(heard);
    QTest::mousePress(test, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(soundFrom(heard, heldAt) >= 0, 20000);
    QTest::mouseRelease(test, Qt::LeftButton);
    QCOMPARE(outputs.size(), 1);
    QCOMPARE(rig.playerOutputChanges, 1);
    heard.stop();
    elsewhere.stop();
}

void TestConfigurationAudio::inputChoiceCaptures()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    OwnPipeSource pipe;
    QVERIFY(pipe.load());
    Rig rig;
    rig.open();
    UnifiedAudioScope *scope = rig.editor.form()->audioPreview;
    QCOMPARE(scope->mode(), int(UnifiedAudioScope::Level));
    QVERIFY(chooseDevice(rig.editor.form()->selectorInput, pipe.description));
    QCOMPARE(rig.store.settings->getCustomSetting(QStringLiteral("kelt_input_device")), pipe.description);
    QVERIFY(scope->isCapturing());
    QCOMPARE(scope->captureDevice().description(), pipe.description);
    QCOMPARE(scope->channelCount(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!scope->channels().empty() && scope->channels()[0].hold > 0.5f, 20000);
}

void TestConfigurationAudio::storedInputCapturesAtFirstOpening()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    OwnPipeSource pipe;
    QVERIFY(pipe.load());
    Rig rig;
    rig.store.settings->setCustomSetting(QStringLiteral("kelt_input_device"), pipe.description);
    // The stored input is already the selector's current entry: no change signal will come.
    QVERIFY(chooseDevice(rig.editor.form()->selectorInput, pipe.description));
    UnifiedAudioScope *scope = rig.editor.form()->audioPreview;
    QVERIFY(!scope->isCapturing());
    rig.open();
    QVERIFY(scope->isCapturing());
    QCOMPARE(scope->captureDevice().description(), pipe.description);
    QTRY_VERIFY_WITH_TIMEOUT(!scope->channels().empty() && scope->channels()[0].hold > 0.5f, 20000);
}

// A stored output that is gone opens with a look-alike standing in for the test tone: the
// window says so, and the user's choice stays stored for when the device is back.
void TestConfigurationAudio::goneStoredOutputIsKept()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedNullSink standIn(QStringLiteral("cfgstandin"), rate, 2);
    QVERIFY(loadListed(standIn));
    const QString stored = standIn.description() + QStringLiteral(" (unplugged)");
    Rig rig(stored);
    // The stand-in is not the selector's current entry, so showing it moves the selector.
    QVERIFY(rig.editor.form()->selectorOutput->currentDevice().description() != standIn.description());
    QSignalSpy outputs(&rig.editor, &ConfigurationEditor::outputChanged);
    rig.open();
    QTRY_COMPARE_WITH_TIMEOUT(rig.editor.testToneSink()->device().description(), standIn.description(), 20000);
    QCOMPARE(rig.store.settings->getCustomSetting(QStringLiteral("kelt_output_device")), stored);
    QCOMPARE(outputs.size(), 0);
    QLabel *notice = rig.editor.form()->labelDeviceNotice;
    QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 20000);
    QVERIFY2(notice->text().contains(stored) && notice->text().contains(standIn.description()),
             qPrintable(notice->text()));
}

void TestConfigurationAudio::autoDetectFindsTheSmallestSteadySize()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedNullSink sinkForPlayer(QStringLiteral("cfgdetect"), rate, 2);
    QVERIFY(loadListed(sinkForPlayer));
    Rig rig(sinkForPlayer.description());
    rig.open();
    QTRY_COMPARE_WITH_TIMEOUT(rig.player.deviceSubgraph->device().description(), sinkForPlayer.description(), 20000);
    QPushButton *detect = rig.editor.form()->pushButtonAutoDetect;
    QLabel *latency = rig.editor.form()->labelLatency;

    // Audio off, before and after it ran.
    QTest::ignoreMessage(QtWarningMsg, "Auto-detect: Engine not running, enable audio first");
    QTest::mouseClick(detect, Qt::LeftButton);
    QCOMPARE(latency->text(), QStringLiteral("Enable audio first!"));
    rig.player.setRunning(true);
    QVERIFY(rig.editor.lastStatus().running);
    rig.player.setRunning(false);
    QVERIFY(!rig.editor.lastStatus().running);
    QCOMPARE(rig.dot.dotColor(), QColor(Qt::gray));
    QTest::ignoreMessage(QtWarningMsg, "Auto-detect: Engine not running, enable audio first");
    QTest::mouseClick(detect, Qt::LeftButton);
    QCOMPARE(latency->text(), QStringLiteral("Enable audio first!"));
    QVERIFY(!rig.editor.isAutoDetecting());

    rig.player.setRunning(true);
    // The main thread stalls, as a busy window does, while the player renders blocks of 1024
    // frames or fewer: each stall outlasts what such sizes keep queued (two blocks, at most 46 ms,
    // plus what the device holds, which varies with the stream and the server's load) by 100 ms,
    // and comes again after twice its length. Larger sizes see only the machine's own load.
    QTimer stall;
    stall.setInterval(300);
    KeltPlayer *player = &rig.player;
    const std::shared_ptr<media::audio::AudioOutputNode> output = rig.player.deviceSubgraph->output();
    QVERIFY(output);
    QObject::connect(&stall, &QTimer::timeout, [player, output, &stall] {
        if (player->bufferSize > 1024)
            return;
        const qint64 heldMs = qint64(output->deviceQueuedFrames() + 2 * uint64_t(player->bufferSize)) * 1000 / rate;
        const qint64 stallMs = heldMs + 100;
        stall.setInterval(int(std::max<qint64>(300, 2 * stallMs)));
        QElapsedTimer busy;
        busy.start();
        while (busy.elapsed() < stallMs) {
        }
    });
    stall.start();
    const uint64_t underrunsBefore = output->underruns();
    QTest::mouseClick(detect, Qt::LeftButton);
    QVERIFY(rig.editor.isAutoDetecting());
    QCOMPARE(detect->text(), QStringLiteral("Testing..."));
    QTRY_VERIFY_WITH_TIMEOUT(!rig.editor.isAutoDetecting(), 240000);
    stall.stop();
    // Small sizes really underran.
    QVERIFY(output->underruns() > underrunsBefore);
    // The stall makes 1024 underrun; other work on the machine may make 2048 underrun as well,
    // so the size settled on is the smallest that ran steady here, 2048 or above.
    const qint64 settled = rig.store.settings->getCustomSettingLong(QStringLiteral("kelt_buffer_size"), 0);
    QVERIFY2(settled >= 2048, qPrintable(QString::number(settled)));
    QCOMPARE(rig.editor.form()->comboBoxBufferSize->currentText(), QString::number(settled));
    QCOMPARE(qint64(rig.player.bufferSize), settled);
    QVERIFY(detect->isEnabled());
    QCOMPARE(detect->text(), QStringLiteral("Auto-detect"));
    QVERIFY(rig.editor.form()->comboBoxBufferSize->isEnabled());
    QCOMPARE(latency->text(), QStringLiteral("~%1 ms").arg(double(settled) * 1000.0 / rate, 0, 'f', 1));
    // The settled size restarted the output: the dot counts that run only, not the small
    // sizes' underruns, and is grey once audio is off.
    const uint64_t buffers = rig.dot.status().buffers;
    QTRY_VERIFY_WITH_TIMEOUT(rig.dot.status().buffers > buffers, 20000);
    QVERIFY(rig.dot.status().running);
    QVERIFY(rig.dot.status().underruns < output->underruns() - underrunsBefore);
    rig.player.setRunning(false);
    QCOMPARE(rig.dot.dotColor(), QColor(Qt::gray));
}

void TestConfigurationAudio::hidingStopsAutoDetect()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedNullSink sinkForPlayer(QStringLiteral("cfghide"), rate, 2);
    QVERIFY(loadListed(sinkForPlayer));
    Rig rig(sinkForPlayer.description());
    rig.open();
    rig.player.setRunning(true);
    QSignalSpy sizes(&rig.editor, &ConfigurationEditor::bufferSizeChanged);
    QTest::mouseClick(rig.editor.form()->pushButtonAutoDetect, Qt::LeftButton);
    QVERIFY(rig.editor.isAutoDetecting());
    QVERIFY(!rig.editor.form()->comboBoxBufferSize->isEnabled());
    rig.editor.hide();
    QVERIFY(!rig.editor.isAutoDetecting());
    QVERIFY(rig.editor.form()->pushButtonAutoDetect->isEnabled());
    QCOMPARE(rig.editor.form()->pushButtonAutoDetect->text(), QStringLiteral("Auto-detect"));
    QVERIFY(rig.editor.form()->comboBoxBufferSize->isEnabled());
    // The size under test stays in effect and is not stored.
    QCOMPARE(rig.player.bufferSize, 8192);
    QCOMPARE(rig.editor.form()->labelLatency->text(), QStringLiteral("~185.8 ms"));
    QVERIFY(!rig.store.has(QStringLiteral("kelt_buffer_size")));
    const qsizetype emitted = sizes.size();
    // Nothing of the abandoned test fires later.
    rig.editor.show();
    QSignalSpy statuses(&rig.player, &KeltPlayer::engineStatusChanged);
    QTRY_VERIFY_WITH_TIMEOUT(statuses.size() >= 3, 60000);
    QCOMPARE(sizes.size(), emitted);
}

VANTOR_TEST_MAIN(TestConfigurationAudio)
#include "tst_configuration_audio.moc"
