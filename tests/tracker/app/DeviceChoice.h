#pragma once

// Test sinks the device manager knows, and device choices made in a selector as a user makes
// them from its list.

#include "KeltTestTools.h"
#include "common/AudioServer.h"

#include "appkit/MediaDeviceSelector.h"
#include "media/DeviceManager.h"
#include "media/DeviceSubgraph.h"
#include "tracker/engine/player/KeltPlayer.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>

inline int listedIndex(MediaDeviceSelector *selector, const QString &description)
{
    const QList<QAudioDevice> &devices = selector->listedDevices();
    for (int i = 0; i < devices.size(); ++i)
        if (devices.at(i).description() == description)
            return i;
    return -1;
}

// Picks the entry as a user picks it from the list.
inline bool chooseDevice(MediaDeviceSelector *selector, const QString &description)
{
    int index = -1;
    QElapsedTimer waited;
    waited.start();
    // The device manager polls the server: a new device may take a moment to be listed.
    while ((index = listedIndex(selector, description)) < 0 && waited.elapsed() < 15000)
        QTest::qWait(50);
    if (index < 0)
        return false;
    selector->comboBox()->setCurrentIndex(index);
    return true;
}

// Loads the sink and waits until the device manager resolves its description to it.
inline bool loadListed(vantor::test::ScopedNullSink &sink)
{
    if (!sink.load() || sink.waitForDevice().isNull())
        return false;
    auto *manager = media::devices::DeviceManager::instance();
    QElapsedTimer waited;
    waited.start();
    while (manager->findAudioOutput(sink.description()).description() != sink.description()) {
        if (waited.elapsed() > 20000)
            return false;
        QTest::qWait(50);
    }
    return true;
}

// The sink loaded and stored as the output; a main window, active, whose player uses it (set up
// on its own thread, without the window waiting). Null when any of it fails.
inline std::unique_ptr<Kelt> keltWindowOn(KeltTestHome &place, vantor::test::ScopedNullSink &sink)
{
    if (!loadListed(sink))
        return nullptr;
    place.store->setCustomSetting(QStringLiteral("kelt_output_device"), sink.description());
    auto window = makeKeltWindow();
    if (!activateKelt(window.get()) || !QTest::qWaitFor([&] {
            return window->keltPlayer()->deviceSubgraph->device().description() == sink.description();
        }, 20000))
        return nullptr;
    return window;
}

// Unloads the test server's own sinks, so that nothing but the test's sinks is left; `restore`
// receives what loads them again (see reloadServerSinks).
inline bool unloadServerSinks(QList<QString> &restore)
{
    for (const QString &name : {vantor::test::sinkName(), vantor::test::s16SinkName()}) {
        const int module = vantor::test::moduleOf(name);
        if (module < 0)
            return false;
        restore.append(vantor::test::moduleArguments(module));
        if (!vantor::test::unloadModule(module))
            return false;
    }
    return true;
}

inline void reloadServerSinks(const QList<QString> &restore)
{
    for (const QString &arguments : restore)
        vantor::test::loadModule(QStringLiteral("module-null-sink"), arguments);
}

// Something louder than silence reaches the sink's monitor within a while.
inline bool hears(const QString &sink)
{
    vantor::test::MonitorRecorder heard(sink, 44100, 2);
    if (!heard.start())
        return false;
    const bool found = QTest::qWaitFor([&] {
        heard.drain();
        const QVector<float> &all = heard.samples();
        return std::any_of(all.begin(), all.end(), [](float v) { return std::abs(v) > 0.1f; });
    }, 20000);
    heard.stop();
    return found;
}
