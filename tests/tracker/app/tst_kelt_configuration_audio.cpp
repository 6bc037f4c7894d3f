// The main window's configuration window on the test audio server: opened twice, it is one
// window, and an output chosen in it reaches the window's player once, while the engine runs.

#include "DeviceChoice.h"
#include "KeltTestTools.h"
#include "common/TestMain.h"

#include "appkit/MediaDeviceSelector.h"
#include "media/DeviceSubgraph.h"
#include "tracker/app/ConfigurationEditor.h"
#include "tracker/app/Kelt.h"
#include "tracker/app/KeltForm.h"
#include "tracker/engine/player/KeltPlayer.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace vantor::test;

class TestKeltConfigurationAudio : public QObject {
    Q_OBJECT

    KeltTestHome place;

private slots:
    void initTestCase() { QVERIFY(place.enter()); }
    void cleanupTestCase() { place.store.reset(); }

    void outputChoiceReachesPlayerOnce()
    {
        VANTOR_REQUIRE_AUDIO_SERVER();
        ScopedNullSink first(QStringLiteral("keltfirst"), 44100, 2);
        ScopedNullSink chosen(QStringLiteral("keltchosen"), 44100, 2);
        QVERIFY(loadListed(first) && loadListed(chosen));
        place.store->setCustomSetting(QStringLiteral("kelt_output_device"), first.description());

        auto window = makeKeltWindow();
        QVERIFY(activateKelt(window.get()));
        Ui::Kelt *ui = window->form();
        KeltPlayer *player = window->keltPlayer();
        // The output is set up and started on its own thread, answered by signals.
        QTRY_COMPARE_WITH_TIMEOUT(player->deviceSubgraph->device().description(), first.description(), 20000);
        QSignalSpy started(player, &KeltPlayer::startFinished);
        QTest::mouseClick(ui->toggleButtonAudio, Qt::LeftButton);
        QVERIFY(player->status.running);
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 20000);
        QVERIFY(started.at(0).at(0).toBool());

        // Opened, closed and opened again: one window.
        QTest::mouseClick(ui->pushButtonConfig, Qt::LeftButton);
        ConfigurationEditor *config = window->configuration();
        QVERIFY(config && config->isVisible());
        config->close();
        QTest::mouseClick(ui->pushButtonConfig, Qt::LeftButton);
        QCOMPARE(window->configuration(), config);
        QVERIFY(config->isVisible());

        // Every time the player takes a new output it stops its engine first and says so.
        int stops = 0;
        connect(player, &KeltPlayer::engineStatusChanged, this, [&stops](EngineStatus status) {
            stops += !status.running;
        });
        QSignalSpy choices(config, &ConfigurationEditor::outputChanged);
        QVERIFY(chooseDevice(config->form()->selectorOutput, chosen.description()));
        QCOMPARE(choices.size(), 1);
        QCOMPARE(stops, 1);
        QTRY_COMPARE_WITH_TIMEOUT(player->deviceSubgraph->device().description(), chosen.description(), 20000);
        QVERIFY(player->status.running);
        // The new output starts by itself, the engine still on.
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 2, 20000);
        QVERIFY(started.at(1).at(0).toBool());
        QVERIFY(player->deviceSubgraph->output()->isStarted());
        QCOMPARE(place.store->getCustomSetting(QStringLiteral("kelt_output_device")), chosen.description());

        // And back: one more.
        QVERIFY(chooseDevice(config->form()->selectorOutput, first.description()));
        QCOMPARE(choices.size(), 2);
        QCOMPARE(stops, 2);
        QTRY_COMPARE_WITH_TIMEOUT(player->deviceSubgraph->device().description(), first.description(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 3, 20000);
        QVERIFY(started.at(2).at(0).toBool());
        config->close();
        ui->toggleButtonAudio->setChecked(false);
        QVERIFY(!player->status.running);
    }
};

VANTOR_TEST_MAIN(TestKeltConfigurationAudio)
#include "tst_kelt_configuration_audio.moc"
