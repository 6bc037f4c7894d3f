// The audio configuration window without any audio device: buffer sizes, latency texts, the
// Test button and auto-detect all work (or do nothing) without a box and without sound.
#include "common/TestMain.h"

#include "ShellTestTools.h"

#include "appkit/MediaDeviceSelector.h"
#include "media/AudioOutputNode.h"
#include "tracker/app/ConfigurationEditor.h"
#include "tracker/app/KeltConfigEditorTestTone.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class TestConfiguration : public QObject {
    Q_OBJECT
public:
    // No sound server can be reached and none is started.
    static void initMain()
    {
        // An empty client configuration (nothing to spawn) and a socket that does not exist.
        qputenv("PULSE_CLIENTCONFIG", "/dev/null");
        qputenv("PULSE_SERVER", "unix:/nonexistent/vantor-no-audio");
    }

private slots:
    void latencyTexts_data();
    void latencyTexts();
    void storedSizeOutsideTheList();
    void choosingASizeStoresIt();
    void withoutStoreOnlyLatency();
    void noDeviceNoTonePath();
    void windowGoesWithTestHeld();
    void opensUnderThePointer_data();
    void opensUnderThePointer();
    void autoDetectNeedsRunningEngine();
    void autoDetectJudgesReportsAtEachSize();
    void toneProcess_data();
    void toneProcess();
    void toneRampsInAndOut();
};

namespace {

// Moves the combo box to the item by keys, as a user does without opening the list.
void chooseByKeys(QComboBox *combo, int index)
{
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
}

} // namespace

void TestConfiguration::latencyTexts_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::newRow("64") << 0 << "~1.5 ms";
    QTest::newRow("256") << 2 << "~5.8 ms";
    QTest::newRow("1024") << 4 << "~23.2 ms";
    QTest::newRow("8192") << 7 << "~185.8 ms";
}

void TestConfiguration::latencyTexts()
{
    QFETCH(int, index);
    QFETCH(QString, text);
    TrackerStore store;
    ConfigurationEditor editor;
    editor.setUp(store.settings);
    editor.show();
    QComboBox *combo = editor.form()->comboBoxBufferSize;
    QCOMPARE(combo->count(), 8);
    QCOMPARE(combo->itemText(7), QStringLiteral("8192"));
    QCOMPARE(combo->itemData(3).toLongLong(), 512LL);
    // Nothing stored: 1024.
    QCOMPARE(combo->currentText(), QStringLiteral("1024"));
    chooseByKeys(combo, index);
    QCOMPARE(combo->currentIndex(), index);
    QCOMPARE(editor.form()->labelLatency->text(), text);
}

void TestConfiguration::storedSizeOutsideTheList()
{
    TrackerStore store;
    store.settings->setCustomSettingLong(QStringLiteral("kelt_buffer_size"), 1000);
    ConfigurationEditor editor;
    QSignalSpy sizes(&editor, &ConfigurationEditor::bufferSizeChanged);
    editor.setUp(store.settings);
    QCOMPARE(editor.form()->comboBoxBufferSize->currentIndex(), 0);
    QCOMPARE(editor.form()->labelLatency->text(), QStringLiteral("~1.5 ms"));
    // Loading stores and announces nothing.
    QCOMPARE(sizes.size(), 0);
    QCOMPARE(store.settings->getCustomSettingLong(QStringLiteral("kelt_buffer_size"), 0), 1000);
}

void TestConfiguration::choosingASizeStoresIt()
{
    TrackerStore store;
    store.settings->setCustomSettingLong(QStringLiteral("kelt_buffer_size"), 2048);
    ConfigurationEditor editor;
    QSignalSpy sizes(&editor, &ConfigurationEditor::bufferSizeChanged);
    editor.setUp(store.settings);
    editor.show();
    QCOMPARE(editor.form()->comboBoxBufferSize->currentText(), QStringLiteral("2048"));
    chooseByKeys(editor.form()->comboBoxBufferSize, 2);
    QCOMPARE(store.settings->getCustomSettingLong(QStringLiteral("kelt_buffer_size"), 0), 256);
    QCOMPARE(sizes.last().first().toLongLong(), 256LL);
    QCOMPARE(editor.form()->labelLatency->text(), QStringLiteral("~5.8 ms"));
}

void TestConfiguration::withoutStoreOnlyLatency()
{
    ConfigurationEditor editor;
    QSignalSpy sizes(&editor, &ConfigurationEditor::bufferSizeChanged);
    QSignalSpy outputs(&editor, &ConfigurationEditor::outputChanged);
    editor.setUp(nullptr);
    editor.show();
    chooseByKeys(editor.form()->comboBoxBufferSize, 1);
    QCOMPARE(sizes.size(), 0);
    QCOMPARE(editor.form()->labelLatency->text(), QStringLiteral("~2.9 ms"));
    QCOMPARE(outputs.size(), 0);
}

// Without any output the tone's sink is still asked for, on its own thread: its start answers
// that there is none, and the window shows that instead of waiting.
void TestConfiguration::noDeviceNoTonePath()
{
    TrackerStore store;
    ConfigurationEditor editor;
    editor.setUp(store.settings);
    editor.showUnderPointer();
    QVERIFY(editor.isVisible());
    QCOMPARE(editor.windowTitle(), QStringLiteral("Configuration"));
    QVERIFY(editor.hasTonePath());
    const auto sink = editor.testToneSink();
    QLabel *notice = editor.form()->labelDeviceNotice;
    QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!sink->isStartPending(), 30000);
    QCOMPARE(notice->text(), QStringLiteral("No audio output is available."));
    QVERIFY(!sink->hasStream());
    QCOMPARE(editor.form()->pushButtonTestOutput->text(), QStringLiteral("Test"));
    // Test asks again, and is answered the same.
    QTest::mouseClick(editor.form()->pushButtonTestOutput, Qt::LeftButton);
    QVERIFY(editor.form()->selectorOutput->currentDevice().isNull());
    QTRY_VERIFY_WITH_TIMEOUT(!sink->isStartPending(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(notice->text(), QStringLiteral("No audio output is available."), 30000);
    // A second opening builds nothing.
    editor.setUp(store.settings);
    QCOMPARE(editor.testToneSink(), sink);
    editor.hide();
    editor.showUnderPointer();
    QVERIFY(editor.isVisible());
}

// The window destroyed while its Test button is held down and has the focus: QWidget's
// destructor still makes the button report its release, which must reach no slot of the
// half-destroyed editor.
void TestConfiguration::windowGoesWithTestHeld()
{
    TrackerStore store;
    auto *editor = new ConfigurationEditor;
    editor->setUp(store.settings);
    editor->showUnderPointer();
    editor->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(editor));
    QPushButton *test = editor->form()->pushButtonTestOutput;
    test->setFocus();
    QTest::mousePress(test, Qt::LeftButton);
    QVERIFY(test->isDown());
    QCOMPARE(QApplication::focusWidget(), test);

    const QObject *editorObject = editor;
    int releases = 0;
    bool stillConnected = false;
    QObject watcher;
    connect(test, &QPushButton::released, &watcher, [&] {
        ++releases;
        // Matched by address only: the editor is half gone by now.
        stillConnected = QObject::disconnect(test, nullptr, editorObject, nullptr);
    });
    delete editor;
    QCOMPARE(releases, 1);
    QVERIFY(!stillConnected);
}

void TestConfiguration::opensUnderThePointer_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::newRow("middle") << QPoint(600, 400);
    QTest::newRow("elsewhere") << QPoint(900, 150);
}

void TestConfiguration::opensUnderThePointer()
{
    QFETCH(QPoint, pointer);
    TrackerStore store;
    ConfigurationEditor editor;
    editor.setUp(store.settings);
    QCursor::setPos(pointer);
    if (QCursor::pos() != pointer)
        QSKIP("this platform does not move the pointer");
    editor.showUnderPointer();
    // The top edge is centred on the pointer.
    QCOMPARE(editor.pos(), pointer - QPoint(qRound(editor.width() * 0.5), 0));
    QVERIFY(editor.isVisible());
}

void TestConfiguration::autoDetectNeedsRunningEngine()
{
    TrackerStore store;
    ConfigurationEditor editor;
    QSignalSpy sizes(&editor, &ConfigurationEditor::bufferSizeChanged);
    editor.setUp(store.settings);
    editor.show();
    QTest::ignoreMessage(QtWarningMsg, "Auto-detect: Engine not running, enable audio first");
    QTest::mouseClick(editor.form()->pushButtonAutoDetect, Qt::LeftButton);
    QCOMPARE(editor.form()->labelLatency->text(), QStringLiteral("Enable audio first!"));
    QVERIFY(editor.form()->pushButtonAutoDetect->isEnabled());
    QVERIFY(!editor.isAutoDetecting());
    QCOMPARE(sizes.size(), 0);
    // A status that says running lets it start; one that says stopped ends it.
    EngineStatus running;
    running.running = true;
    editor.onEngineStatusReceived(running);
    QTest::mouseClick(editor.form()->pushButtonAutoDetect, Qt::LeftButton);
    QVERIFY(editor.isAutoDetecting());
    QVERIFY(!editor.form()->pushButtonAutoDetect->isEnabled());
    QVERIFY(!editor.form()->comboBoxBufferSize->isEnabled());
    QCOMPARE(editor.form()->pushButtonAutoDetect->text(), QStringLiteral("Testing..."));
    QCOMPARE(editor.form()->labelLatency->text(), QStringLiteral("Testing 8192..."));
    QCOMPARE(editor.form()->comboBoxBufferSize->currentText(), QStringLiteral("8192"));
    QCOMPARE(sizes.last().first().toLongLong(), 8192LL);
    // Nothing is stored while testing.
    QVERIFY(!store.has(QStringLiteral("kelt_buffer_size")));
    EngineStatus stopped;
    QTest::ignoreMessage(QtWarningMsg, "Auto-detect: Engine stopped, abandoning the test");
    editor.onEngineStatusReceived(stopped);
    QVERIFY(!editor.isAutoDetecting());
    QVERIFY(editor.form()->pushButtonAutoDetect->isEnabled());
    QCOMPARE(editor.form()->pushButtonAutoDetect->text(), QStringLiteral("Auto-detect"));
    QVERIFY(editor.form()->comboBoxBufferSize->isEnabled());
    QCOMPARE(editor.form()->labelLatency->text(), QStringLiteral("Enable audio first!"));
    QTest::ignoreMessage(QtWarningMsg, "Auto-detect: Engine not running, enable audio first");
    QTest::mouseClick(editor.form()->pushButtonAutoDetect, Qt::LeftButton);
    QVERIFY(!editor.isAutoDetecting());
}

void TestConfiguration::autoDetectJudgesReportsAtEachSize()
{
    TrackerStore store;
    ConfigurationEditor editor;
    editor.setUp(store.settings);
    editor.show();
    // A stand-in for the player: it reports one block every 20 ms; each size switch restarts
    // the output, whose start-up underruns show with the second block at the new size; 1024
    // frames and below underrun all the time.
    EngineStatus status;
    status.running = true;
    qint64 size = 1024;
    int blocksAtSize = 0;
    QList<qint64> sizes;
    connect(&editor, &ConfigurationEditor::bufferSizeChanged, &editor, [&](qlonglong requested) {
        sizes << requested;
        size = requested;
        blocksAtSize = 0;
    });
    editor.onEngineStatusReceived(status);
    QTimer player;
    player.setInterval(20);
    connect(&player, &QTimer::timeout, &editor, [&] {
        status.buffers += 1;
        if (++blocksAtSize == 2)
            status.underruns += 3;
        if (size <= 1024)
            status.underruns += 1;
        editor.onEngineStatusReceived(status);
    });
    player.start();
    QTest::mouseClick(editor.form()->pushButtonAutoDetect, Qt::LeftButton);
    QVERIFY(editor.isAutoDetecting());
    QTRY_VERIFY_WITH_TIMEOUT(!editor.isAutoDetecting(), 60000);
    player.stop();
    QCOMPARE(sizes, QList<qint64>({8192, 4096, 2048, 1024, 2048}));
    QCOMPARE(store.settings->getCustomSettingLong(QStringLiteral("kelt_buffer_size"), 0), 2048);
    QCOMPARE(editor.form()->comboBoxBufferSize->currentText(), QStringLiteral("2048"));
    QCOMPARE(editor.form()->labelLatency->text(), QStringLiteral("~46.4 ms"));
    QVERIFY(editor.form()->pushButtonAutoDetect->isEnabled());
}

void TestConfiguration::toneProcess_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<float>("amplitude");
    QTest::newRow("mono, full") << 1 << 1.0f;
    QTest::newRow("stereo, half") << 2 << 0.5f;
    QTest::newRow("silent") << 1 << 0.0f;
}

void TestConfiguration::toneProcess()
{
    QFETCH(int, channels);
    QFETCH(float, amplitude);
    KeltConfigEditorTestTone tone(44100, 220.0f);
    QCOMPARE(tone.character().typeID, QStringLiteral("kelt.configeditor.test-tone"));
    QVERIFY(!tone.character().takesAudioInput);
    QVERIFY(tone.character().givesAudioOutput);
    QVERIFY(tone.activate(false) == false && tone.activate(true));
    QCOMPARE(tone.currentAmplitude(), 0.0f);
    tone.setAmplitude(amplitude);
    const int frames = 256;
    std::vector<double> block(size_t(frames * channels), 9.0);
    // Many blocks: the phase stays within one turn and the sine runs on without a seam.
    const double step = 2.0 * M_PI * 220.0 / 44100.0;
    for (int b = 0; b < 2000; ++b) {
        AudioContext context;
        context.frames = frames;
        context.channels = uint64_t(channels);
        context.data = block.data();
        tone.process(context);
        QVERIFY(tone.phase >= 0.0 && tone.phase <= 2.0 * M_PI);
        const double expectedFirst = std::sin(std::fmod(double(b) * frames * step, 2.0 * M_PI)) * amplitude;
        QVERIFY2(std::abs(block[0] - expectedFirst) < 1e-6, qPrintable(QString::number(b)));
    }
    double peak = 0.0;
    for (int i = 0; i < frames; ++i) {
        peak = std::max(peak, std::abs(block[size_t(i)]));
        for (int c = 1; c < channels; ++c)
            QCOMPARE(block[size_t(c * frames + i)], block[size_t(i)]);
    }
    // 256 frames hold more than one period of 220 Hz.
    QVERIFY(std::abs(peak - amplitude) < 0.01);
}

void TestConfiguration::toneRampsInAndOut()
{
    KeltConfigEditorTestTone tone(44100, 220.0f);
    std::vector<double> block(256, 0.0);
    AudioContext context;
    context.frames = block.size();
    context.channels = 1;
    context.data = block.data();
    // The samples stay within a straight ramp of rampSeconds from the last level to the new one.
    const double frames = 44100.0 * KeltConfigEditorTestTone::rampSeconds;
    double level = 0.0;
    double peak = 0.0;
    auto run = [&](double target, int blocks) {
        const double step = std::abs(target - level) / frames;
        for (int b = 0; b < blocks; ++b) {
            tone.process(context);
            for (double v : block) {
                level = target > level ? std::min(level + step, target) : std::max(level - step, target);
                QVERIFY(std::abs(v) <= level + 1e-12);
                peak = std::max(peak, std::abs(v));
            }
        }
    };
    tone.setAmplitude(KeltConfigEditorTestTone::testLevel);
    run(KeltConfigEditorTestTone::testLevel, 4);
    // -12 dBFS once in.
    QVERIFY(std::abs(20.0 * std::log10(peak) + 12.0) < 0.1);
    tone.setAmplitude(0.0f);
    run(0.0, 1);
    // Out in 5 ms, not at once: the first millisecond still sounds, the rest of the block is
    // silent.
    double early = 0.0;
    for (size_t i = 0; i < 44; ++i)
        early = std::max(early, std::abs(block[i]));
    QVERIFY(early > 0.5 * KeltConfigEditorTestTone::testLevel);
    for (size_t i = size_t(frames) + 1; i < block.size(); ++i)
        QCOMPARE(block[i], 0.0);
}

VANTOR_TEST_MAIN(TestConfiguration)
#include "tst_configuration.moc"
