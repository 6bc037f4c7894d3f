// The peld program, recording and playing, when its sound server stops answering (SIGSTOP, as a
// debugger or a frozen session does it): closing the window still ends the process soon.

#include "common/AudioServer.h"
#include "common/PipeSource.h"
#include "common/PrivateDisplay.h"
#include "common/ProgramRun.h"
#include "common/TestMain.h"

#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include <signal.h>

using namespace vantor::test;

class TestStoppedServer : public QObject {
    Q_OBJECT

    // Stopped and resumed here: a server of the test's own.
    ScopedAudioServer server;
    PrivateDisplay display;

    static int playbackStreams()
    {
        const QString inputs = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
        return int(inputs.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
    }

    // Presses the key until the condition holds: a key sent before the window has the focus is
    // lost, and a toggle pressed once more would undo itself, so each press waits long.
    bool pressUntil(unsigned long window, const QString &key, const std::function<bool()> &done)
    {
        return QTest::qWaitFor([&] {
            if (done())
                return true;
            display.xdotool({"windowfocus", "--sync", QString::number(window)});
            display.xdotool({"key", "--clearmodifiers", key});
            return QTest::qWaitFor(done, 15000);
        }, 60000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
                 "xdotool is missing: run scripts/install.sh");
        QVERIFY2(QFile::exists(QStringLiteral(PELD_BINARY)), PELD_BINARY);
        VANTOR_REQUIRE_AUDIO_SERVER();
        QVERIFY(server.start());
        QVERIFY(server.pid() > 0);
        QVERIFY2(display.start(), "no private X display could be started (Xvfb)");
    }
    void cleanupTestCase() { display.stop(); }

    void closesWhileTheServerIsStopped()
    {
        // A steady tone into the default input, so the take has audio to play in a loop.
        ScopedPipeSource input(QStringLiteral("peld_stopped"));
        QVERIFY(input.load());
        input.feed(440, 0.3);
        bool ok = false;
        pactl({QStringLiteral("set-default-source"), input.name()}, &ok);
        QVERIFY(ok);

        ProgramRun run;
        QVERIFY(run.isValid());
        QVERIFY(run.start(QStringLiteral(PELD_BINARY), {}, display.name()));
        auto end = qScopeGuard([&] { run.kill(); });
        const unsigned long window = display.waitForWindow(QStringLiteral("Vantor Peld"), 60000);
        QVERIFY2(window != 0, run.errors().constData());

        // R records from the default input; Shift+Space then plays the take so far in a loop.
        QVERIFY2(pressUntil(window, QStringLiteral("r"), [&] { return input.captureCount() > 0; }),
                 run.errors().constData());
        QVERIFY2(pressUntil(window, QStringLiteral("shift+space"), [&] { return playbackStreams() > 0; }),
                 run.errors().constData());

        const pid_t serverPid = pid_t(server.pid());
        QCOMPARE(::kill(serverPid, SIGSTOP), 0);
        auto resume = qScopeGuard([&] { ::kill(serverPid, SIGCONT); });

        // The close asks about the unsaved take: discard it.
        QVERIFY(display.sendDeleteWindow(window));
        const bool ended = QTest::qWaitFor([&] {
            if (run.process().state() == QProcess::NotRunning)
                return true;
            for (const PrivateDisplay::TopLevel &top : display.visibleTopLevels()) {
                if (top.id != window) {
                    display.xdotool({"windowfocus", "--sync", QString::number(top.id)});
                    display.xdotool({"key", "--clearmodifiers", "alt+d"});
                }
            }
            return QTest::qWaitFor([&] { return run.process().state() == QProcess::NotRunning; }, 1000);
        }, 30000);
        QVERIFY2(ended, run.errors().constData());
        QVERIFY2(run.finishedCleanly(1000), run.errors().constData());
    }
};

VANTOR_TEST_GUILESS_MAIN(TestStoppedServer)

#include "tst_stoppedserver_audio.moc"
