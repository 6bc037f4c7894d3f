// The editor window when the device it plays or records through is unplugged and the user
// presses Play or Rec at once: the window keeps running, the start falls back to the system's
// default with a notice or fails with a message box, and works again once the device is back.

#include "EditorTestTools.h"
#include "WindowTestTools.h"

#include "common/AudioServer.h"
#include "common/EventLoopProbe.h"
#include "common/PipeSource.h"
#include "common/TestMain.h"
#include "editor/Peld.h"
#include "editor/PeldEngine.h"
#include "editor/Ui_Peld.h"
#include "media/RunOnNodeThread.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace vantor::test;
using namespace windowtest;

namespace {

constexpr int rate = 44100;
// Room over the call deadline for a loaded machine or a sanitizer build.
constexpr int margin = 15000;
// A generous bound on the window's longest gap while a start is pending: a start that held the
// window would show the node call's deadline.
constexpr qint64 kGapBoundMs = media::audio::kNodeCallDeadlineMs / 2;

// A module of the test's server, unloaded and loaded again with the same arguments.
struct Module {
    QString device;
    QString name;
    QString arguments;
    int index = -1;

    explicit Module(const QString &device) : device(device)
    {
        index = moduleOf(device);
        const QString modules = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
        for (const QString &line : modules.split(QLatin1Char('\n'))) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.size() >= 3 && fields[0].toInt() == index) {
                name = fields[1];
                arguments = fields[2];
            }
        }
    }
    bool unload()
    {
        const bool ok = index >= 0 && unloadModule(index);
        index = -1;
        return ok;
    }
    bool load()
    {
        if (index < 0)
            index = loadModule(name, arguments);
        return index >= 0;
    }
};

bool listed(bool output, const QString &name)
{
    return !(output ? outputDevice(name) : inputDevice(name)).isNull();
}

} // namespace

class TestDeviceVanish : public QObject {
    Q_OBJECT

    // Sinks and sources are unplugged here: on a server of the test's own.
    ScopedAudioServer server;
    std::unique_ptr<Peld> window;

    // Presses the key and answers a message box should one come; returns its text. The call
    // must come back within the deadline with the window's events flowing.
    // Waits for the engine's start to be answered: running, or its failure shown in a box.
    template <typename Answer> bool settles(Answer answered)
    {
        PeldEngine *engine = window->audioEngine();
        return QTest::qWaitFor([&] {
            return !engine->isStartPending() && (engine->isPlaying() || engine->isRecording() || answered());
        }, 30000);
    }

    // Starts by press (the key or a click on button), watches the window's events until the
    // start is answered and answers a message box should one come; returns its text. The button
    // reads "Starting…" right after the press unless the start failed at once.
    struct Pressed {
        QString box;
        qint64 took = 0;
        qint64 longestGapMs = 0;
        bool startingShown = false;
    };
    Pressed pressAndAnswer(QAbstractButton *button, const std::function<void()> &press)
    {
        Pressed result;
        BoxSeen seen;
        auto answer = answerBox(QStringLiteral("OK"), &seen);
        EventLoopProbe probe;
        QElapsedTimer clock;
        clock.start();
        press();
        result.took = clock.elapsed();
        result.startingShown = window->audioEngine()->isStartPending() && button->isChecked()
                               && button->text() == QStringLiteral("Starting…") && button->isEnabled();
        const qint64 fires = probe.fireCount();
        if (!QTest::qWaitFor([&] { return probe.fireCount() > fires + 10; }, 10000)) {
            result.box = QStringLiteral("the window's events stopped");
            return result;
        }
        if (!settles([&] { return answer->answered(); })) {
            result.box = QStringLiteral("the start was never answered");
            return result;
        }
        result.longestGapMs = probe.longestGapMs();
        qInfo("the press took %lld ms; longest gap between the window's events until the answer %lld ms",
              result.took, result.longestGapMs);
        if (answer->answered())
            result.box = seen.text;
        if (button->text() == QStringLiteral("Starting…"))
            result.box = QStringLiteral("the button still reads Starting…");
        return result;
    }
    Pressed pressPlay()
    {
        return pressAndAnswer(window->form()->pushButtonPlayStop, [this] { pressKey(*window, Qt::Key_Space); });
    }
    Pressed pressRec()
    {
        QAbstractButton *rec = window->form()->pushButtonRecord;
        return pressAndAnswer(rec, [rec] { QTest::mouseClick(rec, Qt::LeftButton); });
    }

    bool playsAfterwards()
    {
        PeldEngine *engine = window->audioEngine();
        pressKey(*window, Qt::Key_Space);
        if (!editortest::playing(engine))
            return false;
        const qint64 from = window->currentProject()->timeline.play.position;
        const bool moved = QTest::qWaitFor(
            [&] { return window->currentProject()->timeline.play.position > from + rate / 4; }, 20000);
        pressKey(*window, Qt::Key_Space);
        return moved && !engine->isPlaying();
    }

    // Records while the source in use (one of the server's pipe sources) is fed.
    bool recordsAfterwards()
    {
        PeldEngine *engine = window->audioEngine();
        QTest::mouseClick(window->form()->pushButtonRecord, Qt::LeftButton);
        if (!editortest::recording(engine) || !engine->recordTarget())
            return false;
        const AudioTrackPtr target = engine->recordTarget();
        const bool mono = engine->recordDevice().id() == monoPipeSourceName().toUtf8();
        if (!mono && engine->recordDevice().id() != pipeSourceName().toUtf8())
            return false;
        const QVector<float> input(mono ? rate : 2 * rate, 0.25f);
        const bool grew = QTest::qWaitFor([&] {
            writeToPipe(mono ? monoPipePath() : pipePath(), input.mid(0, input.size() / 10), 1000);
            return target->length() > rate / 10;
        }, 20000);
        QTest::mouseClick(window->form()->pushButtonRecord, Qt::LeftButton);
        return grew && !engine->isRecording();
    }

private slots:
    void initTestCase()
    {
        VANTOR_REQUIRE_AUDIO_SERVER();
        QVERIFY(server.start());
    }

    void init()
    {
        window = showWindow(false);
        QVERIFY(window);
        const AudioTrackPtr track = window->currentProject()->addTrack(QStringLiteral("tone"), 1);
        track->channels[0] = QList<float>(20 * rate, 0.25f);
        window->rebuildTrackWidgets();
    }

    void cleanup() { window.reset(); }

    void startAfterUnplug_data()
    {
        QTest::addColumn<bool>("output");
        QTest::addColumn<QStringList>("unplugged");
        QTest::addColumn<QString>("expected");
        QTest::newRow("output falls back") << true << QStringList{sinkName()} << QStringLiteral("notice");
        QTest::newRow("no output left")
            << true << QStringList{sinkName(), s16SinkName()} << QStringLiteral("box");
        QTest::newRow("input falls back") << false << QStringList{pipeSourceName()} << QStringLiteral("notice");
    }

    // The device in use is unplugged and the start pressed at once.
    void startAfterUnplug()
    {
        QFETCH(bool, output);
        QFETCH(QStringList, unplugged);
        QFETCH(QString, expected);
        PeldEngine *engine = window->audioEngine();
        if (output)
            QVERIFY(playsAfterwards());
        else
            QVERIFY(recordsAfterwards());
        const QAudioDevice used = output ? engine->playDevice() : engine->recordDevice();
        QCOMPARE(QString::fromUtf8(used.id()), unplugged.first());

        std::vector<std::unique_ptr<Module>> modules;
        for (const QString &device : unplugged) {
            modules.push_back(std::make_unique<Module>(device));
            QVERIFY(modules.back()->unload());
        }
        auto replug = qScopeGuard([&] {
            for (auto &module : modules)
                module->load();
        });

        const Pressed pressed = output ? pressPlay() : pressRec();
        const QString &box = pressed.box;
        const qint64 took = pressed.took;
        QVERIFY2(took < media::audio::kNodeCallDeadlineMs + margin, qPrintable(QString::number(took)));
        // The window kept running while the start was pending, far from the call deadline.
        QVERIFY2(pressed.longestGapMs < kGapBoundMs, qPrintable(QString::number(pressed.longestGapMs)));
        QVERIFY(pressed.startingShown);
        QVERIFY2(box != QStringLiteral("the start was never answered"), qPrintable(box));
        QVERIFY2(box != QStringLiteral("the button still reads Starting…"), qPrintable(box));
        QVERIFY(box != QStringLiteral("the window's events stopped"));
        const bool running = output ? engine->isPlaying() : engine->isRecording();
        QAbstractButton *button = output ? window->form()->pushButtonPlayStop : window->form()->pushButtonRecord;
        QCOMPARE(button->isChecked(), running);
        if (expected == QLatin1String("notice") && box.isEmpty()) {
            // Fell back to the server's new default and says so.
            QVERIFY(running);
            QVERIFY(window->deviceNoticeLabel()->isVisible());
            QVERIFY2(window->deviceNoticeLabel()->text().contains(QStringLiteral("is gone")),
                     qPrintable(window->deviceNoticeLabel()->text()));
            const QAudioDevice now = output ? engine->playDevice() : engine->recordDevice();
            QVERIFY(now.id() != used.id());
        } else {
            // No device left, or the unplugged one was still listed and did not answer in time.
            QVERIFY2(!box.isEmpty(), "no message box");
            QVERIFY(!running);
        }
        if (output && running)
            pressKey(*window, Qt::Key_Space);
        if (!output && running)
            QTest::mouseClick(window->form()->pushButtonRecord, Qt::LeftButton);

        replug.dismiss();
        for (auto &module : modules)
            QVERIFY(module->load());
        for (const QString &device : unplugged)
            QTRY_VERIFY_WITH_TIMEOUT(listed(output, device), 15000);
        pactl({output ? QStringLiteral("set-default-sink") : QStringLiteral("set-default-source"), unplugged.first()});
        if (output)
            QVERIFY(playsAfterwards());
        else
            QVERIFY(recordsAfterwards());
    }

    // R on a source that is listed but delivers nothing: the window runs while the start is
    // pending and the button reads Starting…; the start is answered (recording, or the failure in
    // a box); pressing R again stops or cancels; once the source delivers, R records.
    void silentSourceNeverHoldsTheWindow()
    {
        PeldEngine *engine = window->audioEngine();
        ScopedPipeSource silent(QStringLiteral("peld_silent"));
        QVERIFY(silent.load());
        pactl({QStringLiteral("set-default-source"), silent.name()});
        auto restore = qScopeGuard([] { pactl({QStringLiteral("set-default-source"), pipeSourceName()}); });

        const Pressed pressed = pressRec();
        QVERIFY(pressed.startingShown);
        QVERIFY2(pressed.longestGapMs < kGapBoundMs, qPrintable(QString::number(pressed.longestGapMs)));
        QVERIFY2(pressed.box != QStringLiteral("the window's events stopped"), qPrintable(pressed.box));
        QVERIFY2(pressed.box != QStringLiteral("the start was never answered"), qPrintable(pressed.box));
        QVERIFY2(pressed.box != QStringLiteral("the button still reads Starting…"), qPrintable(pressed.box));
        if (!pressed.box.isEmpty()) {
            QVERIFY2(pressed.box.contains(silent.description()) || pressed.box.contains(QStringLiteral("input")),
                     qPrintable(pressed.box));
            QVERIFY(!engine->isRecording());
            QVERIFY(!window->form()->pushButtonRecord->isChecked());
        } else {
            QVERIFY(engine->isRecording());
            QTest::mouseClick(window->form()->pushButtonRecord, Qt::LeftButton);
            QVERIFY(!engine->isRecording());
        }

        // The source delivers again: R records it.
        silent.feed(440.0, 0.25);
        QTest::mouseClick(window->form()->pushButtonRecord, Qt::LeftButton);
        QVERIFY(editortest::recording(engine));
        QCOMPARE(engine->recordDevice().description(), silent.description());
        const AudioTrackPtr target = engine->recordTarget();
        QVERIFY(target);
        QTRY_VERIFY_WITH_TIMEOUT(target->length() > rate / 10, 20000);
        QTest::mouseClick(window->form()->pushButtonRecord, Qt::LeftButton);
        QVERIFY(!engine->isRecording());
    }

    // Pressing Play or Rec again while the start is pending cancels it: nothing runs after.
    void pressingAgainCancelsTheStart_data()
    {
        QTest::addColumn<bool>("output");
        QTest::newRow("play") << true;
        QTest::newRow("rec") << false;
    }
    void pressingAgainCancelsTheStart()
    {
        QFETCH(bool, output);
        PeldEngine *engine = window->audioEngine();
        QAbstractButton *button = output ? window->form()->pushButtonPlayStop : window->form()->pushButtonRecord;
        const int tracks = window->currentProject()->tracks.size();
        QTest::mouseClick(button, Qt::LeftButton);
        if (!engine->isStartPending())
            QSKIP("the start was answered before the second press could reach it");
        QCOMPARE(button->text(), QStringLiteral("Starting…"));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!engine->isStartPending());
        QVERIFY(!button->isChecked());
        QVERIFY(button->text().isEmpty());
        // The cancelled start's answer, posted at the cancel, changes nothing.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(!engine->isPlaying());
        QVERIFY(!engine->isRecording());
        QVERIFY(!button->isChecked());
        QCOMPARE(window->currentProject()->tracks.size(), tracks);
        // And the next start works.
        if (output)
            QVERIFY(playsAfterwards());
        else
            QVERIFY(recordsAfterwards());
    }

    // Rec takes the server's default source, not the first one listed, and follows a change.
    void recordsFromServerDefault()
    {
        PeldEngine *engine = window->audioEngine();
        for (const QString &source : {monoPipeSourceName(), pipeSourceName()}) {
            bool ok = false;
            pactl({QStringLiteral("set-default-source"), source}, &ok);
            QVERIFY(ok);
            QVERIFY(recordsAfterwards());
            QCOMPARE(QString::fromUtf8(engine->recordDevice().id()), source);
        }
    }

    // The output goes away while playing: playback goes on through the server's new default with
    // a notice; once the output is back and the default again, playback moves back to it (heard
    // on its monitor) and the notice goes.
    void playbackComesBackToItsOutput()
    {
        PeldEngine *engine = window->audioEngine();
        pressKey(*window, Qt::Key_Space);
        QVERIFY(editortest::playing(engine));
        QCOMPARE(QString::fromUtf8(engine->playDevice().id()), sinkName());
        Module module(sinkName());
        QVERIFY(module.unload());
        auto replug = qScopeGuard([&] { module.load(); });
        QTRY_VERIFY_WITH_TIMEOUT(window->deviceNoticeLabel()->isVisible(), 20000);
        QVERIFY2(window->deviceNoticeLabel()->text().contains(QStringLiteral("is gone")),
                 qPrintable(window->deviceNoticeLabel()->text()));
        QTRY_VERIFY_WITH_TIMEOUT(!engine->playDevice().isNull()
                                     && QString::fromUtf8(engine->playDevice().id()) != sinkName(), 20000);
        QVERIFY(editortest::playing(engine));
        QVERIFY(window->form()->pushButtonPlayStop->isChecked());

        replug.dismiss();
        QVERIFY(module.load());
        QTRY_VERIFY_WITH_TIMEOUT(listed(true, sinkName()), 15000);
        pactl({QStringLiteral("set-default-sink"), sinkName()});
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(engine->playDevice().id()) == sinkName(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!window->deviceNoticeLabel()->isVisible(), 20000);
        QVERIFY(editortest::playing(engine));
        // The track is a steady 0.25: its monitor hears it.
        MonitorRecorder recorder(sinkName(), rate, 2);
        QVERIFY(recorder.start());
        QVERIFY(QTest::qWaitFor([&] {
            recorder.drain();
            return std::any_of(recorder.samples().begin(), recorder.samples().end(),
                               [](float v) { return std::abs(v - 0.25f) < 0.02f; });
        }, 30000));
        recorder.stop();
        QVERIFY(window->form()->pushButtonPlayStop->toolTip().isEmpty()
                || !window->form()->pushButtonPlayStop->toolTip().contains(QStringLiteral("Waiting")));
        pressKey(*window, Qt::Key_Space);
        QVERIFY(!engine->isPlaying());
    }
};

VANTOR_TEST_MAIN(TestDeviceVanish)
#include "tst_devicevanish_audio.moc"
