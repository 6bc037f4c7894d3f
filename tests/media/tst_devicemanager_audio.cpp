/*
 * Checks the device manager against a live audio server: key lookups for outputs and inputs, the
 * order and count of change signals on first initialization and on later re-reads, and that an
 * unloaded sink drops out of the output list. Each test skips itself when no audio server is
 * available. Signals are recorded as short names in a list, so the expected sequences are compared
 * as plain string lists.
 */
#include "common/TestMain.h"
#include "common/AudioServer.h"
#include "media/DeviceManager.h"

#include <QCoreApplication>
#include <QSet>
#include <QTest>

using media::devices::DeviceManager;
using namespace vantor::test;

namespace {
// Records the manager's signals by name, in order.
QStringList *watch(DeviceManager &manager, QObject *context)
{
    // The list is heap-allocated and handed to the caller, who owns it (the tests wrap it in
    // unique_ptr). The connections use context as receiver, so they end when context is destroyed.
    auto *order = new QStringList;
    QObject::connect(&manager, &DeviceManager::audioInputsChanged, context, [order] { order->append("inputs"); });
    QObject::connect(&manager, &DeviceManager::audioOutputsChanged, context, [order] { order->append("outputs"); });
    QObject::connect(&manager, &DeviceManager::videoInputsChanged, context, [order] { order->append("video"); });
    QObject::connect(&manager, &DeviceManager::devicesChanged, context, [order] { order->append("devices"); });
    return order;
}
} // namespace

class DeviceManagerAudioTest : public QObject {
    Q_OBJECT
private slots:
    void lookups_data();
    void lookups();
    void firstInitializationSignalsOnceInOrder();
    void unloadedSinkLeavesTheList();
};

void DeviceManagerAudioTest::lookups_data()
{
    QTest::addColumn<bool>("output");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expectedId"); // empty: no device
    // A key made of the hex-encoded device id finds that device exactly.
    QTest::newRow("identifier in hexadecimal") << true << QString::fromLatin1(QByteArray("vantor_s16").toHex()) << "vantor_s16";
    // Hex in upper case is not accepted, so the id lookup compares the encoded form
    // case-sensitively.
    QTest::newRow("identifier in upper case misses") << true << QString::fromLatin1(QByteArray("vantor_s16").toHex().toUpper()) << "";
    QTest::newRow("description in another case") << true << "VANTOR_TEST_S16" << "vantor_s16";
    // A key close to a description but not equal to it still resolves, through the similarity
    // match.
    QTest::newRow("similar description") << true << "Vantor Test Output 2" << "vantor_out";
    QTest::newRow("unrelated name") << true << "Studio Monitors XYZ" << "";
    // When two candidates are close, the one nearest to the key wins: this mixed-case key selects
    // the mono pipe, not the stereo one.
    QTest::newRow("mono pipe beats stereo pipe") << false << "Vantor_Test_Pipe_Mono" << "vantor_pipe_mono";
    QTest::newRow("stereo pipe") << false << "vantor_test_pipe" << "vantor_pipe";
    QTest::newRow("input identifier") << false << QString::fromLatin1(QByteArray("vantor_monitor").toHex()) << "vantor_monitor";
    // An empty key never matches, even though every device has some name.
    QTest::newRow("empty key") << true << "" << "";
}

void DeviceManagerAudioTest::lookups()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    QFETCH(bool, output);
    QFETCH(QString, key);
    QFETCH(QString, expectedId);
    DeviceManager *manager = DeviceManager::instance();
    const QAudioDevice device = output ? manager->findAudioOutput(key) : manager->findAudioInput(key);
    QCOMPARE(QString::fromUtf8(device.id()), expectedId);
    // A miss must return a null device, not merely one with an empty id.
    QCOMPARE(device.isNull(), expectedId.isEmpty());
}

void DeviceManagerAudioTest::firstInitializationSignalsOnceInOrder()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    DeviceManager manager;
    QObject context;
    std::unique_ptr<QStringList> order(watch(manager, &context));
    // A receiver that looks devices up while the first refresh is still running.
    int lookups = 0;
    // Connected after watch(), so on the same signal "inputs" is already recorded when this lambda
    // runs lookups in the middle of the first refresh.
    connect(&manager, &DeviceManager::audioInputsChanged, &context, [&] {
        manager.audioOutputs();
        manager.findAudioOutput(QStringLiteral("Vantor_Test_Output"));
        ++lookups;
    });
    manager.initializeAudio();
    // Each list signal is followed by its own devicesChanged, inputs first. The lookups inside the
    // handler add no extra signals and start no second refresh.
    QCOMPARE(*order, (QStringList{"inputs", "devices", "outputs", "devices"}));
    // Only one audioInputsChanged arrives during initialization, so the handler runs exactly once.
    QCOMPARE(lookups, 1);
    QVERIFY(manager.isInitialized());
    // No entry twice, whatever else changes on the server meanwhile.
    for (const QList<QAudioDevice> &list : {manager.audioOutputs(), manager.audioInputs()}) {
        QSet<QByteArray> ids;
        for (const QAudioDevice &device : list)
            ids.insert(device.id());
        QCOMPARE(ids.size(), list.size());
        QVERIFY(!list.isEmpty());
    }
    order->clear();
    // A second initialization is a no-op as far as signals go.
    manager.initializeAudio();
    QVERIFY(order->isEmpty());
    // A re-read signals only a list that changed; other tests load and unload sinks meanwhile.
    auto ids = [&] {
        QList<QByteArray> result;
        for (const QAudioDevice &device : manager.audioOutputs())
            result.append(device.id());
        return result;
    };
    const QList<QByteArray> before = ids();
    manager.onAudioOutputsChanged();
    const QList<QByteArray> after = ids();
    // Other processes may change sinks between the two reads, so the expected signals depend on
    // whether the id list really changed.
    if (before == after)
        QVERIFY(order->isEmpty());
    else
        QCOMPARE(*order, (QStringList{"outputs", "devices"}));
}

void DeviceManagerAudioTest::unloadedSinkLeavesTheList()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    DeviceManager manager;
    manager.initializeAudio();
    // Using the process id keeps the sink name unique when several test processes share one
    // server.
    const QString name = QStringLiteral("vantor_gone_%1").arg(QCoreApplication::applicationPid());
    // The lookup key is the hex form of the sink name, the same key style as in the lookups rows.
    const QString key = QString::fromLatin1(name.toUtf8().toHex());
    const int module = loadModule(QStringLiteral("module-null-sink"),
                                  QStringLiteral("sink_name=%1 sink_properties=device.description=Vantor_Gone rate=44100").arg(name));
    // A negative module number means the server refused to load the sink.
    QVERIFY(module >= 0);
    // The manager learns of new sinks asynchronously, so the test polls for up to 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(!manager.findAudioOutput(key).isNull(), 10000);

    QObject context;
    // Recording starts only after the sink is visible, so the list holds just the signals that
    // follow the unload.
    std::unique_ptr<QStringList> order(watch(manager, &context));
    QVERIFY(unloadModule(module));
    QTRY_VERIFY_WITH_TIMEOUT(manager.findAudioOutput(key).isNull(), 10000);
    // Other programs may change devices meanwhile; every list signal is followed by devicesChanged.
    QVERIFY(order->contains("outputs"));
    // Signals come in pairs, a list change and then devicesChanged, so the count must be even.
    QCOMPARE(order->size() % 2, 0);
    for (qsizetype i = 0; i < order->size(); i += 2) {
        QVERIFY(order->at(i) == "outputs" || order->at(i) == "inputs");
        QCOMPARE(order->at(i + 1), QStringLiteral("devices"));
    }
}

VANTOR_TEST_GUILESS_MAIN(DeviceManagerAudioTest)
#include "tst_devicemanager_audio.moc"
