// The main window and its configuration window when the output in use is unplugged: switching
// the engine off and on, opening the configuration window and pressing its test tone keep the
// window running, the configuration window says where the tone went, the main window says the
// output is gone while the song plays or when F5 finds no output at all, and the engine plays
// again once an output is back.

#include "DeviceChoice.h"
#include "KeltTestTools.h"
#include "common/EventLoopProbe.h"
#include "common/TestMain.h"

#include "media/AudioOutputNode.h"
#include "media/DeviceSubgraph.h"
#include "media/RunOnNodeThread.h"
#include "tracker/app/ConfigurationEditor.h"
#include "tracker/app/EngineStatusWidget.h"
#include "tracker/app/Kelt.h"
#include "tracker/app/KeltConfigEditorTestTone.h"
#include "tracker/app/KeltForm.h"
#include "tracker/app/TrackerTransport.h"
#include "tracker/engine/player/KeltPlayer.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Song.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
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

// The test tone, held down, is heard on the sink.
bool toneHeardOn(ConfigurationEditor *config, const ScopedNullSink &sink)
{
    QPushButton *test = config->form()->pushButtonTestOutput;
    QTest::mousePress(test, Qt::LeftButton);
    const bool heard = hears(sink.name());
    QTest::mouseRelease(test, Qt::LeftButton);
    return heard;
}

// The output node plays on the sink: it is the device in use and its sample count grows.
bool playsOn(const std::shared_ptr<media::audio::AudioOutputNode> &output, const ScopedNullSink &sink)
{
    if (!QTest::qWaitFor([&] { return output->deviceName() == sink.description() && output->isStarted(); }, 30000))
        return false;
    const uint64_t from = output->processedSamples();
    return QTest::qWaitFor([&] { return output->processedSamples() > from + 8820; }, 20000);
}

// A Saw into the window's Output holding A-3 from row 0 on: the song is heard whenever it plays.
bool addHeldSaw(Kelt *window)
{
    const std::shared_ptr<Song> song = window->currentSong();
    auto saw = std::make_shared<kelt::Node>(song, QStringLiteral("Saw"), QStringLiteral("Saw"), QPointF(300, 300));
    auto pattern = std::make_shared<Pattern>(QStringLiteral("00"), saw, 16);
    pattern->setRow(0, std::make_shared<Row>(Row{57, 255}));
    saw->addPattern(pattern);
    song->graph()->addNode(saw);
    return song->graph()->connect(saw, song->graph()->nodes().first()).ok;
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
        // The engine switched on again while its output was gone says so, once its start is
        // answered (until then the notice says the start is pending).
        QTRY_VERIFY_WITH_TIMEOUT(window->labelDeviceNotice->isVisible(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(window->labelDeviceNotice->text().contains(sink.description()),
                                  qPrintable(window->labelDeviceNotice->text()), 20000);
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

    // The configuration window is open and its tone has played once when the stored output is
    // unloaded: the running tone takes the stand-in and says so, also after the window is closed
    // and opened again at once, and goes back to the stored output when it returns.
    void runningToneTakesTheStandIn()
    {
        ScopedNullSink spare(QStringLiteral("keltspare"), 44100, 2);
        QVERIFY(loadListed(spare));
        // The stand-in for any gone output: the closest name, and the server's default.
        pactl({QStringLiteral("set-default-sink"), spare.name()});
        ScopedNullSink sink(QStringLiteral("keltchosen"), 44100, 2);
        auto window = windowOn(sink);
        QVERIFY(window);
        QTest::mouseClick(window->form()->pushButtonConfig, Qt::LeftButton);
        ConfigurationEditor *config = window->configuration();
        QVERIFY(config && config->isVisible());
        const auto tone = [&] { return config->testToneSink(); };
        QVERIFY(playsOn(tone(), sink));
        QVERIFY(toneHeardOn(config, sink));
        QLabel *notice = config->form()->labelDeviceNotice;
        QVERIFY2(!notice->isVisible(), qPrintable(notice->text()));

        QVERIFY(sink.unload());
        const auto namesTheStandIn = [&] {
            return notice->isVisible() && notice->text().contains(sink.description())
                   && notice->text().contains(spare.description());
        };
        QTRY_VERIFY2_WITH_TIMEOUT(namesTheStandIn(), qPrintable(notice->text()), 30000);
        QVERIFY(tone()->isStandIn());
        QVERIFY(playsOn(tone(), spare));
        QVERIFY(toneHeardOn(config, spare));
        // The selector still shows the stored choice, which the stand-in leaves alone.
        QCOMPARE(place.store->getCustomSetting(QStringLiteral("kelt_output_device"), QString()), sink.description());

        // Closed and opened again before its stream stops: the same.
        config->close();
        QTest::mouseClick(window->form()->pushButtonConfig, Qt::LeftButton);
        QVERIFY(config->isVisible());
        QVERIFY2(namesTheStandIn(), qPrintable(notice->text()));
        QVERIFY(toneHeardOn(config, spare));

        // The stored output is back: the tone goes back to it and the notice goes.
        QVERIFY(loadListed(sink));
        QTRY_VERIFY2_WITH_TIMEOUT(!notice->isVisible(), qPrintable(notice->text()), 30000);
        QVERIFY(!tone()->isStandIn());
        QVERIFY(playsOn(tone(), sink));
        QVERIFY(toneHeardOn(config, sink));
        config->close();
        pactl({QStringLiteral("set-default-sink"), sinkName()});
    }

    // F5 with the chosen output gone plays on the stand-in and says so, the first time and
    // again after Stop and the engine switched off; with the output back it plays there.
    void f5OnAGoneOutputTakesTheStandInEveryTime()
    {
        ScopedNullSink spare(QStringLiteral("keltspare"), 44100, 2);
        QVERIFY(loadListed(spare));
        pactl({QStringLiteral("set-default-sink"), spare.name()});
        ScopedNullSink sink(QStringLiteral("keltchosen"), 44100, 2);
        auto window = windowOn(sink);
        QVERIFY(window);
        Ui::Kelt *ui = window->form();
        KeltPlayer *player = window->keltPlayer();
        QLabel *notice = window->labelDeviceNotice;
        const auto output = [&] { return player->deviceSubgraph->output(); };
        QVERIFY(sink.unload());
        QTRY_VERIFY_WITH_TIMEOUT(output() && output()->isDeviceMissing(), 30000);

        for (int start = 1; start <= 3; ++start) {
            QTest::keyClick(window.get(), Qt::Key_F5);
            QVERIFY(player->status.running);
            QVERIFY2(playsOn(output(), spare), qPrintable(QStringLiteral("start %1").arg(start)));
            QVERIFY(output()->isStandIn());
            QTRY_VERIFY2_WITH_TIMEOUT(notice->isVisible() && notice->text().contains(sink.description())
                                          && notice->text().contains(spare.description()),
                                      qPrintable(QStringLiteral("start %1: %2").arg(start).arg(notice->text())),
                                      20000);
            QVERIFY(ui->toggleButtonAudio->isChecked());
            // Stop, and the engine off.
            QTest::keyClick(window.get(), Qt::Key_F8);
            QTest::mouseClick(ui->toggleButtonAudio, Qt::LeftButton);
            QVERIFY(!player->status.running);
            QTRY_VERIFY2_WITH_TIMEOUT(!notice->isVisible(), qPrintable(notice->text()), 20000);
        }

        // Back: F5 plays on it, with no notice.
        QVERIFY(loadListed(sink));
        QTest::keyClick(window.get(), Qt::Key_F5);
        QVERIFY(playsOn(output(), sink));
        QVERIFY(!output()->isStandIn());
        QTRY_VERIFY2_WITH_TIMEOUT(!notice->isVisible(), qPrintable(notice->text()), 20000);
        QTest::keyClick(window.get(), Qt::Key_F8);
        ui->toggleButtonAudio->setChecked(false);
        pactl({QStringLiteral("set-default-sink"), sinkName()});
    }

    // The output is unloaded while the song plays: with another output the engine plays on
    // through it and says so; with none it stays on, waits for the output and says so. Either
    // way it plays on the output once that is back.
    void playingWindowShowsTheGoneOutput_data()
    {
        QTest::addColumn<bool>("others");
        QTest::newRow("another output") << true;
        QTest::newRow("no other output") << false;
    }
    void playingWindowShowsTheGoneOutput()
    {
        QFETCH(bool, others);
        ScopedNullSink spare(QStringLiteral("keltspare"), 44100, 2);
        if (others) {
            QVERIFY(loadListed(spare));
            pactl({QStringLiteral("set-default-sink"), spare.name()});
        }
        ScopedNullSink sink(QStringLiteral("keltshown"), 44100, 2);
        auto window = windowOn(sink);
        QVERIFY(window);
        Ui::Kelt *ui = window->form();
        KeltPlayer *player = window->keltPlayer();
        const auto output = [&] { return player->deviceSubgraph->output(); };
        // Play switches the engine on with it.
        QTest::mouseClick(ui->transportWidget->form()->toggleButtonPlay, Qt::LeftButton);
        QVERIFY(ui->toggleButtonAudio->isChecked());
        QVERIFY(player->status.running);
        QVERIFY(playsOn(output(), sink));
        QLabel *notice = window->labelDeviceNotice;
        QVERIFY(!notice->isVisible());
        QVERIFY(window->engineStatusWidget->waitingFor().isEmpty());

        // Without another output, the server's own sinks go too.
        QList<QString> restore;
        if (!others)
            QVERIFY(unloadServerSinks(restore));
        auto reload = qScopeGuard([&] {
            reloadServerSinks(restore);
            pactl({QStringLiteral("set-default-sink"), sinkName()});
        });
        QVERIFY(sink.unload());
        EventLoopProbe probe;
        if (others) {
            QTRY_VERIFY2_WITH_TIMEOUT(notice->isVisible() && notice->text().contains(sink.description())
                                          && notice->text().contains(spare.description()),
                                      qPrintable(notice->text()), 30000);
            QVERIFY(playsOn(output(), spare));
            QVERIFY(output()->isStandIn());
            QVERIFY(window->engineStatusWidget->waitingFor().isEmpty());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 30000);
            QVERIFY2(notice->text().contains(sink.description()) && notice->text().contains(QStringLiteral("is gone"))
                         && notice->text().contains(QStringLiteral("resumes")),
                     qPrintable(notice->text()));
            QCOMPARE(window->engineStatusWidget->waitingFor(), sink.description());
            QVERIFY2(window->engineStatusWidget->toolTip().contains(sink.description()),
                     qPrintable(window->engineStatusWidget->toolTip()));
            QVERIFY2(ui->toggleButtonAudio->toolTip().contains(QStringLiteral("waiting")),
                     qPrintable(ui->toggleButtonAudio->toolTip()));
        }
        // The engine stays on.
        QVERIFY(ui->toggleButtonAudio->isChecked());
        QVERIFY(player->status.running);
        const qint64 fires = probe.fireCount();
        QTRY_VERIFY_WITH_TIMEOUT(probe.fireCount() > fires + 10, 10000);

        // Back again: the notice goes and the engine plays through it.
        QVERIFY(loadListed(sink));
        QTRY_VERIFY2_WITH_TIMEOUT(!notice->isVisible(), qPrintable(notice->text()), 30000);
        QVERIFY(window->engineStatusWidget->waitingFor().isEmpty());
        QCOMPARE(ui->toggleButtonAudio->toolTip(), QStringLiteral("Toggle audio engine"));
        QVERIFY(playsOn(output(), sink));
        QVERIFY(!output()->isStandIn());
        qInfo("longest gap between the window's events: %lld ms", probe.longestGapMs());
        ui->toggleButtonAudio->setChecked(false);
        QVERIFY(!player->status.running);
        QVERIFY(!notice->isVisible());
    }

    // F5 with no output left at all: the engine stays on and waits, the window says so, and
    // the song plays as soon as an output is there again, the chosen one or another.
    void f5WithNoOutputWaitsForOne_data()
    {
        QTest::addColumn<bool>("chosenReturns");
        QTest::newRow("the chosen output returns") << true;
        QTest::newRow("another output appears") << false;
    }
    void f5WithNoOutputWaitsForOne()
    {
        QFETCH(bool, chosenReturns);
        ScopedNullSink spare(QStringLiteral("keltspare"), 44100, 2);
        ScopedNullSink sink(QStringLiteral("keltwait"), 44100, 2);
        auto window = windowOn(sink);
        QVERIFY(window);
        QVERIFY(addHeldSaw(window.get()));
        Ui::Kelt *ui = window->form();
        KeltPlayer *player = window->keltPlayer();
        QLabel *notice = window->labelDeviceNotice;
        const auto output = [&] { return player->deviceSubgraph->output(); };
        QList<QString> restore;
        QVERIFY(unloadServerSinks(restore));
        auto reload = qScopeGuard([&] {
            reloadServerSinks(restore);
            pactl({QStringLiteral("set-default-sink"), sinkName()});
        });
        QVERIFY(sink.unload());
        QTRY_VERIFY_WITH_TIMEOUT(output() && output()->isDeviceMissing(), 30000);

        EventLoopProbe probe;
        QTest::keyClick(window.get(), Qt::Key_F5);
        QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible() && !player->isStartPending(), 30000);
        QVERIFY2(notice->text().contains(sink.description()) && notice->text().contains(QStringLiteral("is gone"))
                     && notice->text().contains(QStringLiteral("playback resumes when it is back")),
                 qPrintable(notice->text()));
        QCOMPARE(window->engineStatusWidget->waitingFor(), sink.description());
        QVERIFY2(ui->toggleButtonAudio->toolTip().contains(QStringLiteral("waiting")),
                 qPrintable(ui->toggleButtonAudio->toolTip()));
        // It waits: the engine and the song stay on, the window goes on.
        const qint64 fires = probe.fireCount();
        QTRY_VERIFY_WITH_TIMEOUT(probe.fireCount() > fires + 10, 10000);
        QVERIFY(player->status.running);
        QVERIFY(ui->toggleButtonAudio->isChecked());
        QVERIFY(ui->transportWidget->form()->toggleButtonPlay->isChecked());
        QVERIFY(notice->isVisible());

        ScopedNullSink &back = chosenReturns ? sink : spare;
        QVERIFY(loadListed(back));
        if (chosenReturns) {
            QTRY_VERIFY2_WITH_TIMEOUT(!notice->isVisible(), qPrintable(notice->text()), 30000);
        } else {
            QTRY_VERIFY2_WITH_TIMEOUT(notice->isVisible() && notice->text().contains(sink.description())
                                          && notice->text().contains(spare.description()),
                                      qPrintable(notice->text()), 30000);
            QVERIFY(output()->isStandIn());
        }
        QVERIFY(window->engineStatusWidget->waitingFor().isEmpty());
        QVERIFY(playsOn(output(), back));
        QVERIFY(hears(back.name()));
        qInfo("longest gap between the window's events: %lld ms", probe.longestGapMs());
        QTest::keyClick(window.get(), Qt::Key_F8);
        ui->toggleButtonAudio->setChecked(false);
        QVERIFY(!player->status.running);
    }
};

VANTOR_TEST_MAIN(TestKeltDeviceVanish)
#include "tst_devicevanish_audio.moc"
