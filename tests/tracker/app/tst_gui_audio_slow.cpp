// The window's own work never starves the audio: a song of several processors plays into a null
// sink at the default block size while a minute of page switches, scrolling, dragging in the
// graph and opening and closing the auxiliary windows runs on the window, offscreen; no underrun
// follows the window's work, and the song plays on at its own pace. The same run repeats in a
// child process held to two cores, on cores of its own.

#include "common/AudioServer.h"
#include "common/TestMain.h"

#include "appkit/ShortcutHelpWidget.h"
#include "media/AudioOutputNode.h"
#include "media/DeviceSubgraph.h"
#include "media/RunOnNodeThread.h"
#include "tracker/app/ConfigurationEditor.h"
#include "tracker/app/Kelt.h"
#include "tracker/app/KeltForm.h"
#include "tracker/app/MixerView.h"
#include "tracker/editors/NodeView.h"
#include "tracker/editors/ParameterView.h"
#include "tracker/editors/PatternView.h"
#include "tracker/editors/SequencerView.h"
#include "tracker/engine/player/KeltPlayer.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Row.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/Song.h"

#include <QDir>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

using namespace vantor::test;

namespace {

constexpr qint64 kWorkMs = 60000;
const char *const childVariable = "VANTOR_GUI_AUDIO_CHILD";

std::shared_ptr<kelt::Node> addNode(const std::shared_ptr<Song> &song, const QString &type, QPointF pos)
{
    auto node = std::make_shared<kelt::Node>(song, type + QStringLiteral(" node"), type, pos);
    song->graph()->addNode(node);
    return node;
}

// Two voices through a filter, a delay and an amplifier into the output, a bass line beside
// them; 64-row patterns of notes.
std::shared_ptr<Song> busySong()
{
    auto song = Song::createDefault(16);
    const auto graph = song->graph();
    const auto output = graph->nodes().first();
    auto osc = addNode(song, QStringLiteral("Osc"), QPointF(80, 60));
    auto saw = addNode(song, QStringLiteral("Saw"), QPointF(80, 220));
    auto filter = addNode(song, QStringLiteral("Filter"), QPointF(260, 140));
    auto delay = addNode(song, QStringLiteral("Delay"), QPointF(420, 140));
    auto amp = addNode(song, QStringLiteral("Amp"), QPointF(580, 140));
    auto bass = addNode(song, QStringLiteral("TB-303"), QPointF(420, 320));
    graph->connect(osc, filter);
    graph->connect(saw, filter);
    graph->connect(filter, delay);
    graph->connect(delay, amp);
    graph->connect(amp, output);
    graph->connect(bass, output);
    for (const auto &source : {osc, saw, bass}) {
        auto pattern = std::make_shared<Pattern>(QStringLiteral("00"), source, 64);
        for (int row = 0; row < 64; row += 4) {
            Row values;
            // The node parameters stay (255 leaves a value), then a note and its volume.
            const int nodeParameters = source == osc ? 1 : 0;
            for (int i = 0; i < nodeParameters; ++i)
                values.append(255);
            values.append(quint32(45 + (row / 4) % 12));
            values.append(160);
            pattern->setRow(row, std::make_shared<Row>(values));
        }
        source->addPattern(pattern);
    }
    return song;
}

// Nanoseconds a thread has waited on a run queue, runnable but not run.
class QueueWait {
public:
    // The calling thread's, or the thread whose schedstat file is given.
    explicit QueueWait(const QString &schedstat = QString(), const QString &name = QString())
        : name(name),
          fd(::open(schedstat.isEmpty() ? "/proc/thread-self/schedstat" : qPrintable(schedstat), O_RDONLY | O_CLOEXEC))
    {
    }
    ~QueueWait()
    {
        if (fd >= 0)
            ::close(fd);
    }
    const QString name;
    bool isValid() const { return fd >= 0; }
    // Milliseconds spent on a run queue; `ranMs` gets the time spent running.
    qint64 ms(qint64 *ranMs = nullptr) const
    {
        char text[96] = {};
        if (fd < 0 || ::pread(fd, text, sizeof text - 1, 0) <= 0)
            return 0;
        unsigned long long ran = 0;
        unsigned long long waited = 0;
        if (std::sscanf(text, "%llu %llu", &ran, &waited) != 2)
            return 0;
        if (ranMs)
            *ranMs = qint64(ran / 1000000);
        return qint64(waited / 1000000);
    }

private:
    const int fd;
};

// Waits between the beats of a 1 ms timer on the window's thread, and how much of each wait the
// thread spent runnable on a run queue while the machine ran other work.
struct StallWatch {
    static constexpr qint64 kLongMs = 30;
    QueueWait queue;
    // The audio path's other threads: the output's own, which moves the rendered blocks to the
    // device, the sound client's, which talks to the server, and the audio server's own.
    std::vector<std::unique_ptr<QueueWait>> deviceQueues;
    std::vector<qint64> lastDeviceQueuedMs;
    qint64 lastBeatMs = -1;
    qint64 lastQueuedMs = 0;
    qint64 lastWaitMs = 0;
    qint64 lastQueuedForMs = 0;
    qint64 lastRanMs = 0;
    qint64 lastRanForMs = 0;
    qint64 longestWaitMs = 0;
    qint64 longestWaitQueuedMs = 0;
    qint64 longestOwnWaitMs = 0;
    qint64 lastStarvedEndMs = -1;
    // Which thread the machine last starved, and for how long it sat on a run queue.
    QString lastStarved;
    qint64 lastStarvedForMs = 0;

    void beat(qint64 nowMs)
    {
        qint64 ran = 0;
        const qint64 queued = queue.ms(&ran);
        lastDeviceQueuedMs.resize(deviceQueues.size());
        for (size_t i = 0; i < deviceQueues.size(); ++i) {
            // An audio thread sat runnable for a long while: the machine starved the stream.
            const qint64 deviceQueued = deviceQueues[i]->ms();
            if (lastBeatMs >= 0 && deviceQueued - lastDeviceQueuedMs[i] >= kLongMs / 2) {
                lastStarvedEndMs = nowMs;
                lastStarved = deviceQueues[i]->name;
                lastStarvedForMs = deviceQueued - lastDeviceQueuedMs[i];
            }
            lastDeviceQueuedMs[i] = deviceQueued;
        }
        if (lastBeatMs >= 0) {
            lastWaitMs = nowMs - lastBeatMs;
            lastQueuedForMs = queued - lastQueuedMs;
            lastRanForMs = ran - lastRanMs;
            if (lastWaitMs > longestWaitMs) {
                longestWaitMs = lastWaitMs;
                longestWaitQueuedMs = lastQueuedForMs;
            }
            // Starved: a long wait, at least half of it spent waiting for a processor.
            if (lastWaitMs >= kLongMs && 2 * lastQueuedForMs >= lastWaitMs) {
                lastStarvedEndMs = nowMs;
                lastStarved = QStringLiteral("window");
                lastStarvedForMs = lastQueuedForMs;
            } else
                longestOwnWaitMs = std::max(longestOwnWaitMs, lastWaitMs);
        }
        lastBeatMs = nowMs;
        lastQueuedMs = queued;
        lastRanMs = ran;
    }
    bool starvedWithin(qint64 nowMs, qint64 windowMs) const
    {
        return lastStarvedEndMs >= 0 && nowMs - lastStarvedEndMs <= windowMs;
    }
};

void wheel(QWidget *widget, int steps)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, steps * 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// The cores this process may run on.
QList<int> allowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    QList<int> cores;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cores;
    for (int core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &set))
            cores.append(core);
    return cores;
}

// Holds every thread of this process, and those it starts later, to these cores.
bool holdTo(const QList<int> &cores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int core : cores)
        CPU_SET(core, &set);
    bool all = true;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        all = sched_setaffinity(pid_t(task.toInt()), sizeof set, &set) == 0 && all;
    return all;
}

QString coreList(const QList<int> &cores)
{
    QStringList names;
    for (int core : cores)
        names.append(QString::number(core));
    return names.join(QLatin1Char(','));
}

} // namespace

class TestGuiAudio : public QObject {
    Q_OBJECT

    QProcess twoCores;
    QByteArray twoCoresOutput;
    QStringList twoCoresArguments;
    // Held to two cores itself: this run is the two-core run, there is no child.
    bool onlyTwoCores = false;
    bool twoCoresStarted = false;

    void startTwoCores()
    {
        twoCoresStarted = true;
        twoCores.start(QStandardPaths::findExecutable(QStringLiteral("taskset")), twoCoresArguments);
        QVERIFY(twoCores.waitForStarted(20000));
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsSet(childVariable) || !audioServerAvailable())
            return;
        // Two runs of continuous window work on the same cores would each take the other's time
        // (and the audio server's): with four cores or more the child runs meanwhile on two of
        // them and this run on the others; with three the child runs after this one; a process
        // held to two cores is the two-core run itself.
        const QList<int> cores = allowedCores();
        QVERIFY(!cores.isEmpty());
        if (cores.size() <= 2) {
            onlyTwoCores = true;
            qInfo("held to cores %s: this run is the two-core run", qPrintable(coreList(cores)));
            return;
        }
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("taskset")).isEmpty(), "taskset is missing");
        const QList<int> childCores = cores.contains(0) && cores.contains(1) ? QList<int>{0, 1} : cores.mid(0, 2);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
        twoCores.setProcessEnvironment(env);
        twoCores.setProcessChannelMode(QProcess::MergedChannels);
        connect(&twoCores, &QProcess::readyRead, this, [this] { twoCoresOutput += twoCores.readAll(); });
        twoCoresArguments = {QStringLiteral("-c"), coreList(childCores), QCoreApplication::applicationFilePath(),
                             QStringLiteral("guiWorkKeepsAudio")};
        if (cores.size() < 4)
            return;
        QList<int> ownCores = cores;
        for (int core : childCores)
            ownCores.removeAll(core);
        QVERIFY(holdTo(ownCores));
        qInfo("this run on cores %s, the two-core run meanwhile on %s", qPrintable(coreList(ownCores)),
              qPrintable(coreList(childCores)));
        startTwoCores();
    }

    void guiWorkKeepsAudio();

    void onTwoCores()
    {
        if (qEnvironmentVariableIsSet(childVariable))
            QSKIP("the child process is the two-core run");
        if (onlyTwoCores)
            QSKIP("this process is held to two cores: its own run was the two-core run");
        VANTOR_REQUIRE_AUDIO_SERVER();
        if (!twoCoresStarted) {
            qInfo("the two-core run on cores %s, after this one", qPrintable(twoCoresArguments.at(1)));
            startTwoCores();
        }
        QVERIFY(QTest::qWaitFor([this] { return twoCores.state() == QProcess::NotRunning; }, 240000));
        twoCoresOutput += twoCores.readAll();
        // The child's figures, underruns and failures.
        QByteArray summary;
        for (const QByteArray &line : twoCoresOutput.split('\n'))
            if (line.contains("blocks rendered") || line.contains("longest steps") || line.contains("underrun(s) at") || line.startsWith("FAIL")
                || line.contains("Actual") || line.contains("Expected") || line.contains("Loc:"))
                summary += line + '\n';
        qInfo("two cores:\n%s", summary.constData());
        QVERIFY2(twoCores.exitStatus() == QProcess::NormalExit && twoCores.exitCode() == 0, summary.constData());
        QVERIFY2(twoCoresOutput.contains("PASS   : TestGuiAudio::guiWorkKeepsAudio()"), summary.constData());
    }
};

void TestGuiAudio::guiWorkKeepsAudio()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedNullSink sink(QStringLiteral("kelt_gui"));
    QVERIFY(sink.load());
    QVERIFY(!sink.waitForDevice().isNull());

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString previous = QDir::currentPath();
    const QByteArray previousHome = qgetenv("HOME");
    QDir::setCurrent(work.path());
    qputenv("HOME", QDir(work.path()).filePath(QStringLiteral("home")).toLocal8Bit());
    // Before the folder goes: the sink's unloading would write the sound client's cookie there.
    const auto restoreHome = qScopeGuard([&] {
        QDir::setCurrent(previous);
        qputenv("HOME", previousHome);
    });
    {
        QSettings ini(QStringLiteral("Kelt.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("kelt_output_device"), sink.description());
    }

    auto window = std::make_unique<Kelt>();
    window->resize(1280, 800);
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get(), 20000));
    window->song = busySong();
    window->setSong(window->song);
    KeltPlayer *player = window->keltPlayer();
    QCOMPARE(player->bufferSize, 1024);
    // The output is set up on its own thread, without the window waiting.
    QTRY_COMPARE_WITH_TIMEOUT(player->deviceSubgraph->device().description(), sink.description(), 20000);

    QTest::keyClick(window.get(), Qt::Key_F5);
    const auto output = player->deviceSubgraph->output();
    QVERIFY(output);

    // The views log every wheel step and the offscreen platform every raise(): thousands of lines
    // that would bury the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\ndefault.warning=false"));
    const auto restoreLogging = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });

    NodeView *nodes = window->ui->pageNodes;
    PatternView *patterns = window->ui->pagePatterns;
    SequencerView *sequencer = window->ui->pageSequencer;
    QElapsedTimer clock;
    clock.start();
    // A timer on the window's thread waits as long as the render timer would. A long wait spent
    // mostly on a run queue means the machine did not run the program (the test machine carries
    // parallel builds), and so does an audio thread left runnable but not run for a while: the
    // output's, the sound client's, or one of the audio server's (its sink takes a large chunk
    // at once when it wakes late). An underrun within a second of either is the machine's, not
    // the window's. Every other underrun follows the window's own work.
    StallWatch watch;
    QVERIFY(watch.queue.isValid());
    const auto watchThreads = [&](const QString &process, const QString &who,
                                  const std::function<bool(const QString &, const QByteArray &)> &wanted) {
        for (const QFileInfo &task : QDir(process + QStringLiteral("/task")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(task.filePath() + QStringLiteral("/comm"));
            if (!comm.open(QIODevice::ReadOnly))
                continue;
            const QByteArray name = comm.readAll().trimmed();
            if (wanted(task.fileName(), name))
                watch.deviceQueues.push_back(std::make_unique<QueueWait>(
                    task.filePath() + QStringLiteral("/schedstat"), QStringLiteral("%1 %2 (%3)").arg(who, QString::fromLatin1(name), task.fileName())));
        }
    };
    pid_t deviceThread = 0;
    media::audio::runOnNodeThread(output.get(), [&] { deviceThread = ::gettid(); });
    watchThreads(QStringLiteral("/proc/self"), QStringLiteral("output"), 
                 [&](const QString &thread, const QByteArray &name) {
                     return thread.toInt() == deviceThread || name == "threaded-ml";
                 });
    QVERIFY(deviceThread > 0);
    QVERIFY2(std::any_of(watch.deviceQueues.cbegin(), watch.deviceQueues.cend(),
                         [&](const auto &q) { return q->name.endsWith(QStringLiteral("(%1)").arg(deviceThread)); }),
             "the output's thread is not watched");
    QFile serverPid(qEnvironmentVariable("VANTOR_AUDIO_DIR") + QStringLiteral("/pid"));
    QVERIFY2(serverPid.open(QIODevice::ReadOnly), "the audio server's pid file is missing");
    // The server's main thread, which takes the stream's data and asks for more, and its sinks'
    // threads, one of which plays this test's null sink.
    const QString server = QString::fromLatin1(serverPid.readAll().trimmed());
    const qint64 queuesBeforeServer = qint64(watch.deviceQueues.size());
    watchThreads(QStringLiteral("/proc/") + server, QStringLiteral("server"), [&](const QString &thread, const QByteArray &name) {
        return thread == server || name == "null-sink";
    });
    QVERIFY2(qint64(watch.deviceQueues.size()) >= queuesBeforeServer + 2, "the audio server's threads are not watched");
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    uint64_t seenUnderruns = output->underruns();
    uint64_t seenServerGaps = output->serverGaps();
    uint64_t windowUnderruns = 0;
    qint64 lastServerGapMs = -1;
    uint64_t machineUnderruns = 0;
    bool judging = false;
    connect(&beat, &QTimer::timeout, this, [&] {
        watch.beat(clock.elapsed());
        const uint64_t now = output->underruns();
        const uint64_t serverNow = output->serverGaps();
        if (now == seenUnderruns)
            return;
        const uint64_t added = now - seenUnderruns;
        // The server ran out while the ring still fed it: the node thread or the server was held
        // up, which only the machine does; the window's delays empty the ring first.
        const uint64_t addedByServer = std::min(added, serverNow - seenServerGaps);
        seenUnderruns = now;
        seenServerGaps = serverNow;
        if (!judging)
            return;
        machineUnderruns += addedByServer;
        // A server gap means the output's own thread was held too, and the window's work does not
        // hold that thread: the ring's underruns of the same hold are the machine's as well.
        if (addedByServer > 0)
            lastServerGapMs = clock.elapsed();
        const bool processHeld = lastServerGapMs >= 0 && clock.elapsed() - lastServerGapMs <= 1000;
        const bool starved = processHeld || watch.starvedWithin(clock.elapsed(), 1000);
        (starved ? machineUnderruns : windowUnderruns) += added - addedByServer;
        fprintf(stderr, "%llu underrun(s) at %lld ms after a wait of %lld ms (%lld ms of it on a run queue, %lld ms running); last starved: %s, %lld ms on a run queue, %lld ms before\n",
                static_cast<unsigned long long>(added), clock.elapsed(), watch.lastWaitMs, watch.lastQueuedForMs, watch.lastRanForMs,
                watch.lastStarvedEndMs < 0 ? "none" : qPrintable(watch.lastStarved), watch.lastStarvedForMs,
                watch.lastStarvedEndMs < 0 ? -1 : clock.elapsed() - watch.lastStarvedEndMs);
    });
    beat.start();
    // Judged once the stream runs: its start is not the window's doing. The watch runs from here
    // on, so the machine's starvation just before the judging begins is seen too.
    QVERIFY(QTest::qWaitFor([&] { return player->status.buffers >= 40; }, 30000));
    const uint64_t underrunsBefore = output->underruns();
    const uint64_t buffersBefore = player->status.buffers;
    seenUnderruns = underrunsBefore;
    judging = true;
    watch.longestWaitMs = watch.longestWaitQueuedMs = watch.longestOwnWaitMs = 0;
    // The longest time each kind of step took, events included.
    QElapsedTimer stepClock;
    stepClock.start();
    QMap<QString, qint64> longestStep;
    const auto settle = [&](const char *step) {
        QCoreApplication::processEvents();
        qint64 &longest = longestStep[QString::fromLatin1(step)];
        longest = std::max(longest, stepClock.restart());
    };
    int rounds = 0;
    QElapsedTimer working;
    working.start();
    while (working.elapsed() < kWorkMs) {
        ++rounds;
        // The graph: drag the first voice around, then open its parameters and close them.
        QTest::keyClick(window.get(), Qt::Key_F3);
        settle("F3 nodes page");
        const auto node = window->song->graph()->nodes().at(1);
        QPoint at = node->rect().center().toPoint();
        QTest::mousePress(nodes, Qt::LeftButton, Qt::NoModifier, at);
        for (int step = 0; step < 12; ++step) {
            at += QPoint(step < 6 ? 6 : -6, 3 - (step % 3) * 3);
            QMouseEvent move(QEvent::MouseMove, at, nodes->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(nodes, &move);
            settle("graph drag");
        }
        QTest::mouseRelease(nodes, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(nodes, Qt::LeftButton, Qt::NoModifier, node->rect().center().toPoint());
        settle("parameter window open");
        for (const auto &parameters : std::as_const(nodes->parameterWindows))
            if (parameters)
                parameters->close();
        settle("parameter window close");
        // The pattern page, scrolled down and back.
        QTest::keyClick(window.get(), Qt::Key_F2);
        settle("F2 patterns page");
        for (int i = 0; i < 6; ++i) {
            wheel(patterns, -1);
            settle("pattern scroll");
        }
        for (int i = 0; i < 6; ++i) {
            wheel(patterns, 1);
            settle("pattern scroll");
        }
        // The sequencer page, scrolled the same way.
        QTest::keyClick(window.get(), Qt::Key_F4);
        settle("F4 sequencer page");
        for (int i = 0; i < 6; ++i) {
            wheel(sequencer, -1);
            settle("sequencer scroll");
        }
        for (int i = 0; i < 6; ++i) {
            wheel(sequencer, 1);
            settle("sequencer scroll");
        }
        // The mixer, the configuration and the keyboard help.
        QTest::mouseClick(window->ui->pushButtonMixer, Qt::LeftButton);
        settle("mixer page");
        QTest::mouseClick(window->ui->pushButtonConfig, Qt::LeftButton);
        settle("configuration open");
        if (window->configuration())
            window->configuration()->close();
        QTest::keyClick(window.get(), Qt::Key_F1);
        settle("help open");
        if (window->keyboardHelp())
            window->keyboardHelp()->close();
        window->activateWindow();
        settle("configuration/help close");
    }

    beat.stop();
    const uint64_t underruns = output->underruns() - underrunsBefore;
    const uint64_t buffers = player->status.buffers - buffersBefore;
    qInfo("%d rounds of window work, %llu blocks rendered, %llu underruns (%llu after the window's work, %llu after "
          "waits the machine imposed), render peak %.2f ms, longest timer wait %lld ms (%lld ms of it on a "
          "run queue), longest wait of the window's own %lld ms",
          rounds, static_cast<unsigned long long>(buffers), static_cast<unsigned long long>(underruns),
          static_cast<unsigned long long>(windowUnderruns), static_cast<unsigned long long>(machineUnderruns),
          player->status.peakMs, watch.longestWaitMs, watch.longestWaitQueuedMs, watch.longestOwnWaitMs);
    QVERIFY(rounds > 0);
    // The song played on: a stream the machine hardly ran would count few underruns too. Half
    // the blocks the minute holds leaves room for the machine's stalls.
    QVERIFY(player->format.sampleRate() > 0);
    const double minuteBlocks = double(working.elapsed()) / 1000.0 * player->format.sampleRate() / double(player->bufferSize);
    QVERIFY2(double(buffers) >= minuteBlocks / 2,
             qPrintable(QStringLiteral("%1 of %2 blocks").arg(buffers).arg(qRound(minuteBlocks))));
    QStringList steps;
    for (auto it = longestStep.cbegin(); it != longestStep.cend(); ++it)
        steps.append(QStringLiteral("%1 %2 ms").arg(it.key()).arg(it.value()));
    qInfo("longest steps: %s", qPrintable(steps.join(QStringLiteral(", "))));
    QCOMPARE(windowUnderruns, uint64_t(0));
    QCOMPARE(windowUnderruns + machineUnderruns, underruns);
    QCOMPARE(player->status.underruns, output->underruns());

    // The song was not changed by the work above in a way that asks: end without a question.
    window->song->untaint(QStringLiteral("test"));
    window->close();
    window.reset();
    QDir::setCurrent(previous);
}

VANTOR_TEST_MAIN(TestGuiAudio)

#include "tst_gui_audio_slow.moc"
