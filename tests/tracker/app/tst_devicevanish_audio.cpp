// The main window and its configuration window when the output in use is unplugged: switching
// the engine off and on, opening the configuration window and pressing its test tone keep the
// window running, the configuration window says where the tone went, the main window says the
// output is gone while the song plays, and the engine plays again once the output is back.

#include "DeviceChoice.h"
#include "KeltTestTools.h"
#include "common/EventLoopProbe.h"
#include "common/TestMain.h"

#include "media/DeviceSubgraph.h"
#include "media/RunOnNodeThread.h"
#include "tracker/app/ConfigurationEditor.h"
#include "tracker/app/EngineStatusWidget.h"
#include "tracker/app/Kelt.h"
#include "tracker/app/KeltConfigEditorTestTone.h"
#include "tracker/app/KeltForm.h"
#include "tracker/app/TrackerTransport.h"
#include "tracker/engine/player/KeltPlayer.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <cmath>

using namespace vantor::test;

namespace {

// Room over the call deadline for a loaded machine or a sanitizer build.
constexpr int margin = 15000;

bool outputProgresses(KeltPlayer *player)
{
    const auto output = player->deviceSubgraph->output();
    if (!output)
        return false;
    const uint64_t from = output->processedSamples();
    return QTest::qWaitFor([&] { return output->processedSamples() > from + 8820; }, 20000);
}

} // namespace

class TestKeltDeviceVanish : public QObject {
    Q_OBJECT

    // The output is unplugged here: on a server of the test's own.
    ScopedAudioServer server;
    KeltTestHome place;

    std::unique_ptr<Kelt> windowOn(ScopedNullSink &sink) { return keltWindowOn(place, sink); }

private slots:
    void initTestCase()
    {
        VANTOR_REQUIRE_AUDIO_SERVER();
        QVERIFY(server.start());
        QVERIFY(place.enter());
    }
    void cleanupTestCase() { place.store.reset(); }

    void unpluggedOutputNeverFreezes()
    {
        ScopedNullSink sink(QStringLiteral("keltgone"), 44100, 2);
        auto window = windowOn(sink);
        QVERIFY(window);
        Ui::Kelt *ui = window->form();
        KeltPlayer *player = window->keltPlayer();
        QTest::mouseClick(ui->toggleButtonAudio, Qt::LeftButton);
        QVERIFY(player->status.running);
        QVERIFY(outputProgresses(player));

        QVERIFY(sink.unload());
        EventLoopProbe probe;
        QElapsedTimer clock;
        clock.start();
        // The engine off and on again at once: its output is gone.
        QTest::mouseClick(ui->toggleButtonAudio, Qt::LeftButton);
        QTest::mouseClick(ui->toggleButtonAudio, Qt::LeftButton);
        const qint64 took = clock.elapsed();
        QVERIFY2(took < 2 * (media::audio::kNodeCallDeadlineMs + margin), qPrintable(QString::number(took)));
        QVERIFY(player->status.running);

        // The configuration window's test tone on the stored output, which is gone.
        clock.restart();
        QTest::mouseClick(ui->pushButtonConfig, Qt::LeftButton);
        ConfigurationEditor *config = window->configuration();
        QVERIFY(config && config->isVisible());
        QTest::mousePress(config->form()->pushButtonTestOutput, Qt::LeftButton);
        QVERIFY(config->testTone()->currentAmplitude() > 0.0f);
        QTest::mouseRelease(config->form()->pushButtonTestOutput, Qt::LeftButton);
        QVERIFY2(clock.elapsed() < media::audio::kNodeCallDeadlineMs + margin, qPrintable(QString::number(clock.elapsed())));
        QLabel *notice = config->form()->labelDeviceNotice;
        QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 20000);
        QVERIFY2(notice->text().contains(sink.description()) && notice->text().contains(QStringLiteral("is gone")),
                 qPrintable(notice->text()));
        // The engine switched on again while its output was gone waits for it, and says so.
        QTRY_VERIFY_WITH_TIMEOUT(window->labelDeviceNotice->isVisible(), 20000);
        QVERIFY2(window->labelDeviceNotice->text().contains(sink.description()),
                 qPrintable(window->labelDeviceNotice->text()));
        const qint64 fires = probe.fireCount();
        QTRY_VERIFY_WITH_TIMEOUT(probe.fireCount() > fires + 10, 10000);
        qInfo("longest gap between the window's events: %lld ms", probe.longestGapMs());

        // Back again: the engine plays through it, no restart needed.
        QVERIFY(loadListed(sink));
        QTRY_COMPARE_WITH_TIMEOUT(player->deviceSubgraph->output()->isDeviceMissing(), false, 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(!window->labelDeviceNotice->isVisible(), qPrintable(window->labelDeviceNotice->text()),
                                  30000);
        // The stream went back from the stand-in to the chosen output, as did the test tone's.
        QCOMPARE(player->deviceSubgraph->output()->deviceName(), sink.description());
        QVERIFY(!player->deviceSubgraph->output()->isStandIn());
        QVERIFY(outputProgresses(player));
        QTRY_VERIFY2_WITH_TIMEOUT(!notice->isVisible(), qPrintable(notice->text()), 30000);
        QCOMPARE(config->testToneSink()->deviceName(), sink.description());
        QVERIFY(!config->testToneSink()->isStandIn());
        {
            // The tone is heard on the chosen output.
            MonitorRecorder heard(sink.name(), 44100, 2);
            QVERIFY(heard.start());
            QTest::mousePress(config->form()->pushButtonTestOutput, Qt::LeftButton);
            QVERIFY(QTest::qWaitFor([&] {
                heard.drain();
                const QVector<float> &all = heard.samples();
                return std::any_of(all.begin(), all.end(), [](float v) { return std::abs(v) > 0.1f; });
            }, 20000));
            QTest::mouseRelease(config->form()->pushButtonTestOutput, Qt::LeftButton);
            heard.stop();
        }
        // Closed and opened again: still no notice.
        config->close();
        QTest::mouseClick(ui->pushButtonConfig, Qt::LeftButton);
        QVERIFY(config->isVisible());
        QVERIFY2(!notice->isVisible(), qPrintable(notice->text()));
        config->close();
        ui->toggleButtonAudio->setChecked(false);
        QVERIFY(!player->status.running);
    }

    void playingWindowShowsTheGoneOutput()
    {
        ScopedNullSink sink(QStringLiteral("keltshown"), 44100, 2);
        auto window = windowOn(sink);
        QVERIFY(window);
        Ui::Kelt *ui = window->form();
        KeltPlayer *player = window->keltPlayer();
        // Play switches the engine on with it.
        QTest::mouseClick(ui->transportWidget->form()->toggleButtonPlay, Qt::LeftButton);
        QVERIFY(ui->toggleButtonAudio->isChecked());
        QVERIFY(player->status.running);
        QVERIFY(outputProgresses(player));
        QLabel *notice = window->labelDeviceNotice;
        QVERIFY(!notice->isVisible());
        QVERIFY(window->engineStatusWidget->waitingFor().isEmpty());

        QVERIFY(sink.unload());
        EventLoopProbe probe;
        QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 30000);
        QVERIFY2(notice->text().contains(sink.description()) && notice->text().contains(QStringLiteral("is gone"))
                     && notice->text().contains(QStringLiteral("resumes")),
                 qPrintable(notice->text()));
        // The engine stays on and says what it waits for.
        QVERIFY(ui->toggleButtonAudio->isChecked());
        QVERIFY(player->status.running);
        QCOMPARE(window->engineStatusWidget->waitingFor(), sink.description());
        QVERIFY2(window->engineStatusWidget->toolTip().contains(sink.description()),
                 qPrintable(window->engineStatusWidget->toolTip()));
        QVERIFY2(ui->toggleButtonAudio->toolTip().contains(QStringLiteral("waiting")),
                 qPrintable(ui->toggleButtonAudio->toolTip()));
        const qint64 fires = probe.fireCount();
        QTRY_VERIFY_WITH_TIMEOUT(probe.fireCount() > fires + 10, 10000);

        // Back again: the notice goes and the engine plays through it.
        QVERIFY(loadListed(sink));
        QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), 30000);
        QVERIFY(window->engineStatusWidget->waitingFor().isEmpty());
        QCOMPARE(ui->toggleButtonAudio->toolTip(), QStringLiteral("Toggle audio engine"));
        QVERIFY(outputProgresses(player));
        qInfo("longest gap between the window's events: %lld ms", probe.longestGapMs());
        ui->toggleButtonAudio->setChecked(false);
        QVERIFY(!player->status.running);
        QVERIFY(!notice->isVisible());
    }
};

VANTOR_TEST_MAIN(TestKeltDeviceVanish)
#include "tst_devicevanish_audio.moc"
