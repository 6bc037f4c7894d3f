/*
 * Checks against a running audio server that MediaDeviceSelector fills its combo box from
 * DeviceManager's audio device lists, in each of its three modes, and keeps its current choice and
 * its selectedDeviceChanged signal consistent. Every slot starts with VANTOR_REQUIRE_AUDIO_SERVER.
 * The helpers build the shown texts and the predicted texts so that each check compares one whole
 * list against another. refreshedEntries makes the device manager re-read its outputs before
 * reading the combo box. sinkUnloaded loads and unloads a null sink of its own, and a scope guard
 * removes it if a check fails first.
 */
#include "common/TestMain.h"
#include "appkit/MediaDeviceSelector.h"
#include "common/AudioServer.h"
#include "media/DeviceManager.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

using media::devices::DeviceManager;

namespace {

// Reads the combo box item texts in row order, the form every comparison in this file uses.
QStringList entries(const MediaDeviceSelector &selector)
{
    QStringList texts;
    for (int i = 0; i < selector.comboBox()->count(); ++i)
        texts << selector.comboBox()->itemText(i);
    return texts;
}

// Predicts the combo texts for a mode: outputs come before inputs, and the "[Out] " and "[In] "
// prefixes appear only in Both mode. For example, sinks A and B with source P give "A", "B" in
// Outputs mode and "[Out] A", "[Out] B", "[In] P" in Both mode.
QStringList expectedEntries(int mode)
{
    QStringList texts;
    if (mode != MediaDeviceSelector::Inputs) {
        for (const QAudioDevice &d : DeviceManager::instance()->audioOutputs())
            texts << (mode == MediaDeviceSelector::Both ? "[Out] " : "") + d.description();
    }
    if (mode != MediaDeviceSelector::Outputs) {
        for (const QAudioDevice &d : DeviceManager::instance()->audioInputs())
            texts << (mode == MediaDeviceSelector::Both ? "[In] " : "") + d.description();
    }
    return texts;
}

// Qt 6.4's PulseAudio backend lists a loaded or unloaded sink without announcing the change,
// so the test lets the device manager re-read its list as Qt's notification would.
QStringList refreshedEntries(const MediaDeviceSelector &selector)
{
    // Only the output list is re-read, which is enough for sinkUnloaded because it adds and
    // removes sinks only.
    DeviceManager::instance()->onAudioOutputsChanged();
    return entries(selector);
}

} // namespace

class TestSelector : public QObject {
    Q_OBJECT
private slots:
    void freshProcessListsEachDeviceOnce();
    void modes_data();
    void modes();
    void setCurrentDevice();
    void sinkUnloaded();
};

void TestSelector::freshProcessListsEachDeviceOnce()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    // First use of the device manager in this process happens inside the selector.
    QVERIFY(!DeviceManager::instance()->isInitialized());
    MediaDeviceSelector selector;
    QCOMPARE(selector.mode(), int(MediaDeviceSelector::Both));
    QVERIFY(selector.labelWidget()->isHidden());
    const QStringList texts = entries(selector);
    QCOMPARE(texts, expectedEntries(MediaDeviceSelector::Both));
    // A set drops repeated texts, so the sizes differ if any device is listed twice.
    QCOMPARE(QSet<QString>(texts.begin(), texts.end()).size(), texts.size());
    // listedDevices has one device for each combo row.
    QCOMPARE(selector.listedDevices().size(), texts.size());

    // The test server's null sinks come first, then its sources.
    const int out = int(texts.indexOf("[Out] Vantor_Test_Output"));
    const int s16 = int(texts.indexOf("[Out] Vantor_Test_S16"));
    const int pipe = int(texts.indexOf("[In] Vantor_Test_Pipe"));
    // On failure the message prints the whole list.
    QVERIFY2(out >= 0 && s16 >= 0 && pipe >= 0, qPrintable(texts.join(", ")));
    QVERIFY(out < s16 && s16 < pipe);
    // A new selector selects row 0, and currentDevice is the device behind that row.
    QCOMPARE(selector.comboBox()->currentIndex(), 0);
    QCOMPARE(selector.currentDevice(), selector.listedDevices().first());
}

void TestSelector::modes_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("inputs") << int(MediaDeviceSelector::Inputs);
    QTest::newRow("outputs") << int(MediaDeviceSelector::Outputs);
    QTest::newRow("both") << int(MediaDeviceSelector::Both);
}

void TestSelector::modes()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    QFETCH(int, mode);
    MediaDeviceSelector selector;
    // The spy is made before setMode, so any emission while the list refills would be counted;
    // none is expected.
    QSignalSpy spy(&selector, &MediaDeviceSelector::selectedDeviceChanged);
    selector.setMode(mode);
    QCOMPARE(entries(selector), expectedEntries(mode));
    // The prefix is ignored, so row i must end with the description of listed device i, which ties
    // the two lists together index by index.
    for (int i = 0; i < selector.listedDevices().size(); ++i)
        QVERIFY(entries(selector).at(i).endsWith(selector.listedDevices().at(i).description()));
    QCOMPARE(spy.count(), 0);

    // The same mode again does not refill.
    selector.comboBox()->blockSignals(true);
    selector.comboBox()->addItem(QStringLiteral("marker"));
    selector.comboBox()->blockSignals(false);
    selector.setMode(mode);
    QVERIFY(entries(selector).contains(QStringLiteral("marker")));
}

void TestSelector::setCurrentDevice()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    MediaDeviceSelector selector;
    selector.setMode(MediaDeviceSelector::Outputs);
    // Made after setMode, so the spy counts only emissions from setCurrentDevice.
    QSignalSpy spy(&selector, &MediaDeviceSelector::selectedDeviceChanged);
    const QAudioDevice s16 = vantor::test::outputDevice(vantor::test::s16SinkName());
    QVERIFY(!s16.isNull());
    selector.setCurrentDevice(s16);
    QCOMPARE(selector.comboBox()->currentText(), s16.description());
    QCOMPARE(selector.currentDevice().id(), s16.id());
    QCOMPARE(spy.count(), 1);
    // The signal's single argument carries the chosen device.
    QCOMPARE(spy.at(0).at(0).value<QAudioDevice>().id(), s16.id());

    // Unlisted devices leave the choice alone; the same choice again emits nothing.
    selector.setCurrentDevice(QAudioDevice());
    selector.setCurrentDevice(vantor::test::inputDevice(vantor::test::pipeSourceName()));
    selector.setCurrentDevice(s16);
    QCOMPARE(selector.comboBox()->currentText(), s16.description());
    QCOMPARE(spy.count(), 1);
}

void TestSelector::sinkUnloaded()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    // A sink of this test's own, so that other tests on the server keep theirs.
    const QString name = QStringLiteral("vantor_selector_%1").arg(QCoreApplication::applicationPid());
    const QString description = QStringLiteral("Vantor_Selector_%1").arg(QCoreApplication::applicationPid());
    const QString arguments = QStringLiteral("sink_name=%1 sink_properties=device.description=%2 rate=44100 channels=2")
                                  .arg(name, description);
    // A negative module number means loading failed.
    int module = vantor::test::loadModule(QStringLiteral("module-null-sink"), arguments);
    QVERIFY(module >= 0);
    // The guard unloads the sink on any early return from a failed check; module is set to -1
    // after the deliberate unload so that the guard does nothing then.
    auto cleanup = qScopeGuard([&]() {
        if (module >= 0)
            vantor::test::unloadModule(module);
    });

    // moved will choose the extra sink that later disappears, while kept holds a sink that stays
    // loaded.
    MediaDeviceSelector kept;
    MediaDeviceSelector moved;
    kept.setMode(MediaDeviceSelector::Outputs);
    moved.setMode(MediaDeviceSelector::Outputs);
    // Polls for up to 10 s, and each poll re-reads the outputs first.
    QTRY_VERIFY_WITH_TIMEOUT(refreshedEntries(moved).contains(description), 10000);

    const QAudioDevice extra = vantor::test::outputDevice(name);
    QVERIFY(!extra.isNull());
    moved.setCurrentDevice(extra);
    QCOMPARE(moved.comboBox()->currentText(), description);
    kept.setCurrentDevice(vantor::test::outputDevice(vantor::test::s16SinkName()));
    const QString keptText = kept.comboBox()->currentText();
    // The spies are made after both choices, so they count only what the unload causes.
    QSignalSpy keptSpy(&kept, &MediaDeviceSelector::selectedDeviceChanged);
    QSignalSpy movedSpy(&moved, &MediaDeviceSelector::selectedDeviceChanged);

    QVERIFY(vantor::test::unloadModule(module));
    module = -1;
    QTRY_VERIFY_WITH_TIMEOUT(!refreshedEntries(moved).contains(description), 10000);
    // Once the sink is gone, the list matches the prediction with no stale row left.
    QCOMPARE(entries(moved), expectedEntries(MediaDeviceSelector::Outputs));
    // The gone choice falls back to the first entry, silently; the other stays.
    QCOMPARE(moved.comboBox()->currentIndex(), 0);
    QCOMPARE(movedSpy.count(), 0);
    QCOMPARE(kept.comboBox()->currentText(), keptText);
    QCOMPARE(keptSpy.count(), 0);
}

VANTOR_TEST_MAIN(TestSelector)
#include "tst_selector_audio.moc"
