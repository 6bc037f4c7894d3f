// The test tone's render tick allocates nothing once its first block is done: counts every
// allocation the main thread makes inside the tick while it feeds a real sink.
#include "common/CountingMalloc.h"
#include "common/TestMain.h"

#include "ShellTestTools.h"
#include "common/AudioServer.h"

#include "media/AudioOutputNode.h"
#include "media/DeviceManager.h"
#include "tracker/app/ConfigurationEditor.h"
#include "tracker/app/KeltConfigEditorTestTone.h"

#include <QTimer>
#include <QtTest>

using vantor::test::countedAllocations;
using vantor::test::countingAllocations;

class TestToneTick : public QObject {
    Q_OBJECT
private slots:
    void tickAllocatesNothingAfterFirstBlock();
};

void TestToneTick::tickAllocatesNothingAfterFirstBlock()
{
#ifndef VANTOR_COUNTS_ALLOCATIONS
    QSKIP("allocations are not counted in sanitizer builds");
#endif
    VANTOR_REQUIRE_AUDIO_SERVER();
    vantor::test::ScopedNullSink sink(QStringLiteral("tonetick"), 44100, 2);
    QVERIFY(sink.load());
    QVERIFY(!sink.waitForDevice().isNull());
    QTRY_COMPARE_WITH_TIMEOUT(
        media::devices::DeviceManager::instance()->findAudioOutput(sink.description()).description(),
        sink.description(), 20000);
    TrackerStore store;
    store.settings->setCustomSetting(QStringLiteral("kelt_output_device"), sink.description());
    ConfigurationEditor editor;
    editor.setUp(store.settings);
    QVERIFY(editor.hasTonePath());
    // The sink is set up on its own thread: the window does not wait for it.
    QTRY_COMPARE_WITH_TIMEOUT(editor.testToneSink()->device().description(), sink.description(), 20000);
    // The test drives the ticks itself.
    editor.renderTimer()->stop();
    editor.testTone()->setAmplitude(1.0f);
    media::audio::AudioRing &ring = editor.testToneSink()->ring();
    const uint64_t channels = editor.testToneSink()->channelCount();
    const uint64_t block = channels * ConfigurationEditor::toneBlockFrames;
    // The first block may allocate (the sink's interleaving buffer).
    int first = 0;
    QTRY_VERIFY_WITH_TIMEOUT((first += editor.renderTick()) > 0, 10000);

    int rendered = 0;
    long counted = 0;
    for (int tick = 0; tick < 40; ++tick) {
        // Wait until the device has taken a block, so the tick has something to do.
        QTRY_VERIFY_WITH_TIMEOUT(ring.readAvailable() + block <= channels * 882, 10000);
        countedAllocations = 0;
        countingAllocations = true;
        const int blocks = editor.renderTick();
        countingAllocations = false;
        counted += countedAllocations;
        QVERIFY(blocks >= 1);
        rendered += blocks;
    }
    QVERIFY(rendered >= 40);
    QCOMPARE(counted, 0L);
}

VANTOR_TEST_MAIN(TestToneTick)
#include "tst_testtone_audio.moc"
