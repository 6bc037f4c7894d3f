// Starting the output never holds the main window: F5 on an output whose thread hangs shows the
// pending start, F5 again cancels it, a start that misses its deadline or finds no output is
// shown, and F5 plays once the output answers again; the configuration window's test tone the
// same, and the input meter on a listed but silent source. A zero-timer on the window thread measures the longest gap throughout.

#include "DeviceChoice.h"
#include "KeltTestTools.h"
#include "common/EventLoopProbe.h"
#include "common/PipeSource.h"
#include "common/TestMain.h"

#include "appkit/UnifiedAudioScope.h"
#include "media/AudioOutputNode.h"
#include "media/DeviceSubgraph.h"
#include "media/RunOnNodeThread.h"
#include "tracker/app/ConfigurationEditor.h"
#include "tracker/app/EngineStatusWidget.h"
#include "tracker/app/Kelt.h"
#include "tracker/app/KeltForm.h"
#include "tracker/engine/player/KeltPlayer.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <cmath>

using namespace vantor::test;
using media::audio::kNodeCallDeadlineMs;

namespace {

// Room over the call deadline for a loaded machine or a sanitizer build.
constexpr int margin = 15000;
// Well below the call deadline, so a window that waited out a device call fails; generous for
// a two-core machine under full load, where the zero-timer itself starves.
constexpr qint64 gapBound = media::audio::kNodeCallDeadlineMs * 4 / 5;

// Holds a device node's thread until released (or the test ends).
struct Gate {
    explicit Gate(QObject *node) : semaphore(std::make_shared<QSemaphore>())
    {
        QMetaObject::invokeMethod(node, [s = semaphore] { s->acquire(); }, Qt::QueuedConnection);
    }
    ~Gate() { release(); }
    void release()
    {
        if (!released)
            semaphore->release();
        released = true;
    }
    std::shared_ptr<QSemaphore> semaphore;
    bool released = false;
};

// The output plays: started, and its sample count grows by a fifth of a second.
bool outputProgresses(KeltPlayer *player)
{
    uint64_t from = 0;
    return QTest::qWaitFor([&] {
        const auto output = player->deviceSubgraph->output();
        if (!output || !output->isStarted())
            return false;
        if (from == 0)
            from = output->processedSamples() + 1;
        return output->processedSamples() > from + 8820;
    }, 30000);
}

} // namespace

class TestKeltDeviceStart : public QObject {
    Q_OBJECT

    // Sinks are unloaded here: on a server of the test's own.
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

    // The output's thread hangs: F5 shows the start pending, F5 again calls it off; a start left
    // pending is answered at the deadline with the failure shown; once the thread is back F5 plays.
    void f5NeverWaitsOnAHangingOutput()
    {
        ScopedNullSink sink(QStringLiteral("keltstart"), 44100, 2);
        auto window = windowOn(sink);
        QVERIFY(window);
        Ui::Kelt *ui = window->form();
        KeltPlayer *player = window->keltPlayer();
        QLabel *notice = window->labelDeviceNotice;
        auto gate = std::make_unique<Gate>(player->deviceSubgraph->output().get());

        EventLoopProbe probe;
        QTest::keyClick(window.get(), Qt::Key_F5);
        QVERIFY(player->status.running);
        QVERIFY(player->isStartPending());
        QVERIFY(window->engineStatusWidget->isStarting());
        QVERIFY2(window->engineStatusWidget->toolTip().startsWith(QStringLiteral("Starting…")),
                 qPrintable(window->engineStatusWidget->toolTip()));
        QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 10000);
        QVERIFY2(notice->text().startsWith(QStringLiteral("Starting")), qPrintable(notice->text()));

        // Again: cancelled, nothing to report.
        QTest::keyClick(window.get(), Qt::Key_F5);
        QVERIFY(!player->status.running);
        QVERIFY(!ui->toggleButtonAudio->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(!window->engineStatusWidget->isStarting(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), 10000);

        // Left pending: answered at the deadline, and shown.
        QTest::keyClick(window.get(), Qt::Key_F5);
        QVERIFY(player->status.running);
        QTRY_VERIFY2_WITH_TIMEOUT(notice->text().contains(QStringLiteral("does not answer")),
                                  qPrintable(notice->text()), 2 * kNodeCallDeadlineMs + margin);
        QVERIFY(notice->isVisible());
        QVERIFY(!player->status.running);
        QVERIFY(!ui->toggleButtonAudio->isChecked());
        QVERIFY(!window->engineStatusWidget->isStarting());
        qInfo("longest gap between the window's events while the output hung: %lld ms (%lld fires)",
              probe.longestGapMs(), probe.fireCount());
        QVERIFY(probe.fireCount() > 100);
        QVERIFY2(probe.longestGapMs() < gapBound, qPrintable(QString::number(probe.longestGapMs())));

        // The thread is back: F5 plays, the notice goes.
        gate->release();
        QTRY_VERIFY_WITH_TIMEOUT(!player->deviceSubgraph->isConfigurePending(), 30000);
        QTest::keyClick(window.get(), Qt::Key_F5);
        QVERIFY(player->status.running);
        QVERIFY(outputProgresses(player));
        QTRY_VERIFY2_WITH_TIMEOUT(!notice->isVisible(), qPrintable(notice->text()), 20000);
        QVERIFY(ui->toggleButtonAudio->isChecked());
        QCOMPARE(player->deviceSubgraph->output()->deviceName(), sink.description());
        QTest::keyClick(window.get(), Qt::Key_F8);
        ui->toggleButtonAudio->setChecked(false);
    }

    // The chosen sink is unloaded just before F5 and no other output is listed: the engine
    // stays on and waits, saying so, the window never waited; once the sink is back the song
    // plays on it without another F5.
    void f5WithTheOutputJustGone()
    {
        ScopedNullSink sink(QStringLiteral("keltjustgone"), 44100, 2);
        auto window = windowOn(sink);
        QVERIFY(window);
        Ui::Kelt *ui = window->form();
        KeltPlayer *player = window->keltPlayer();
        QLabel *notice = window->labelDeviceNotice;

        // Every other sink goes too, so nothing can stand in.
        QList<QString> restore;
        auto reload = qScopeGuard([&] { reloadServerSinks(restore); });
        QVERIFY(unloadServerSinks(restore));
        QVERIFY(sink.unload());

        EventLoopProbe probe;
        QTest::keyClick(window.get(), Qt::Key_F5);
        QVERIFY(player->status.running);
        QTRY_VERIFY_WITH_TIMEOUT(!player->isStartPending() && notice->isVisible(), kNodeCallDeadlineMs + margin);
        QVERIFY2(notice->text().contains(QStringLiteral("is gone")) && notice->text().contains(QStringLiteral("resumes")),
                 qPrintable(notice->text()));
        QVERIFY(player->status.running);
        QVERIFY(ui->toggleButtonAudio->isChecked());
        QVERIFY(!window->engineStatusWidget->isStarting());
        const qint64 fires = probe.fireCount();
        QTRY_VERIFY_WITH_TIMEOUT(probe.fireCount() > fires + 10, 10000);
        qInfo("longest gap between the window's events with the output gone: %lld ms", probe.longestGapMs());
        QVERIFY2(probe.longestGapMs() < gapBound, qPrintable(QString::number(probe.longestGapMs())));

        // Back: the song plays on it and the notice goes.
        QVERIFY(sink.load());
        QVERIFY(!sink.waitForDevice().isNull());
        QTRY_VERIFY2_WITH_TIMEOUT(!notice->isVisible(), qPrintable(notice->text()), 30000);
        QVERIFY(outputProgresses(player));
        QCOMPARE(player->deviceSubgraph->output()->deviceName(), sink.description());
        QTest::keyClick(window.get(), Qt::Key_F8);
        ui->toggleButtonAudio->setChecked(false);
    }

    // The test tone's sink hangs while the window opens: Test reads Starting… and stays usable,
    // the missed deadline is shown, and Test plays the tone once the sink answers again.
    void testToneNeverWaits()
    {
        ScopedNullSink sink(QStringLiteral("kelttone"), 44100, 2);
        auto window = windowOn(sink);
        QVERIFY(window);
        Ui::Kelt *ui = window->form();
        QTest::mouseClick(ui->pushButtonConfig, Qt::LeftButton);
        ConfigurationEditor *config = window->configuration();
        QVERIFY(config);
        QTRY_VERIFY_WITH_TIMEOUT(config->testToneSink()->isStarted(), 20000);
        // Hidden long enough for its stream to stop.
        config->close();
        QTRY_VERIFY_WITH_TIMEOUT(!config->testToneSink()->isStarted() && !config->renderTimer()->isActive(), 20000);

        QPushButton *test = config->form()->pushButtonTestOutput;
        QLabel *notice = config->form()->labelDeviceNotice;
        auto gate = std::make_unique<Gate>(config->testToneSink().get());
        EventLoopProbe probe;
        QTest::mouseClick(ui->pushButtonConfig, Qt::LeftButton);
        QVERIFY(config->isVisible());
        QCOMPARE(test->text(), QStringLiteral("Starting…"));
        QVERIFY(test->isEnabled());
        QTest::mousePress(test, Qt::LeftButton);
        QTest::mouseRelease(test, Qt::LeftButton);
        QTRY_VERIFY2_WITH_TIMEOUT(notice->isVisible() && notice->text().contains(QStringLiteral("does not answer")),
                                  qPrintable(notice->text()), kNodeCallDeadlineMs + margin);
        QCOMPARE(test->text(), QStringLiteral("Test"));
        qInfo("longest gap between the window's events while the tone's output hung: %lld ms (%lld fires)",
              probe.longestGapMs(), probe.fireCount());
        QVERIFY(probe.fireCount() > 100);
        QVERIFY2(probe.longestGapMs() < gapBound, qPrintable(QString::number(probe.longestGapMs())));

        // The sink answers again: Test asks once more and the tone sounds on the chosen output.
        gate->release();
        QTRY_VERIFY_WITH_TIMEOUT(!config->testToneSink()->isStuck(), 30000);
        QTest::mousePress(test, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(config->testToneSink()->isStarted(), 30000);
        QVERIFY(hears(sink.name()));
        QTest::mouseRelease(test, Qt::LeftButton);
        QTRY_VERIFY2_WITH_TIMEOUT(!notice->isVisible(), qPrintable(notice->text()), 20000);
        config->close();
    }

    // The input meter on a source that is listed but silent: chosen, it reads as starting at
    // once and the window runs on while the capture starts; once it answers the state is shown,
    // and the meter moves when the source sounds.
    void meterOnASilentSource()
    {
        ScopedNullSink sink(QStringLiteral("keltmeter"), 44100, 2);
        auto window = windowOn(sink);
        QVERIFY(window);
        ScopedPipeSource pipe(QStringLiteral("keltsilent"));
        QVERIFY(pipe.load());
        QTest::mouseClick(window->form()->pushButtonConfig, Qt::LeftButton);
        ConfigurationEditor *config = window->configuration();
        QVERIFY(config && config->isVisible());
        UnifiedAudioScope *scope = config->form()->audioPreview;
        QLabel *notice = config->form()->labelInputNotice;
        QSignalSpy started(scope, &UnifiedAudioScope::captureStarted);
        QSignalSpy failed(scope, &UnifiedAudioScope::captureFailed);

        EventLoopProbe probe;
        QVERIFY(chooseDevice(config->form()->selectorInput, pipe.description()));
        QVERIFY(scope->isCapturing());
        QVERIFY(scope->isCaptureStarting());
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(), QStringLiteral("Starting \"%1\"…").arg(pipe.description()));
        QTRY_VERIFY_WITH_TIMEOUT(started.size() + failed.size() == 1, kNodeCallDeadlineMs + margin);
        qInfo("longest gap between the window's events while the meter started: %lld ms (%lld fires)",
              probe.longestGapMs(), probe.fireCount());
        QVERIFY2(probe.longestGapMs() < gapBound, qPrintable(QString::number(probe.longestGapMs())));
        if (failed.size() == 1) {
            // A start that failed says why.
            QVERIFY(notice->isVisible());
            QCOMPARE(notice->text(), failed.at(0).at(0).toString());
            QVERIFY(!notice->text().isEmpty());
            return;
        }
        QVERIFY(!notice->isVisible());
        pipe.feed(440.0, 0.8);
        QTRY_VERIFY_WITH_TIMEOUT(!scope->channels().empty() && scope->channels()[0].hold > 0.5f, 20000);
        config->close();
    }
};

VANTOR_TEST_MAIN(TestKeltDeviceStart)
#include "tst_devicestart_audio.moc"
