// The tracker's main window at 1920x1080: construction to the first paint of its page; the
// chooser refresh (updatePatterns) and the sequencer's pattern list for a node of 1,000
// patterns, which run per cursor move, against the 16 ms frame; and one play position report
// through the transport, the sequencer and the pattern view with their repaint, against the
// period of a 64-frame block (1.45 ms at 44.1 kHz). The copy of one frame is the baseline.
#include "FrameBench.h"
#include "appkit/Settings.h"
#include "tracker/app/Kelt.h"
#include "tracker/app/KeltForm.h"
#include "tracker/editors/NodeView.h"
#include "tracker/editors/PatternView.h"
#include "tracker/editors/SequencerView.h"
#include "tracker/engine/player/KeltPlayer.h"
#include "tracker/engine/song/Entry.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/SequencerTrack.h"
#include "tracker/engine/song/Song.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using framebench::Clock;

constexpr double blockPeriodMs = 64.0 * 1000.0 / 44100.0;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sees the first paint of one widget.
class PaintWatch : public QObject {
public:
    QObject *watched = nullptr;
    bool painted = false;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (object == watched && event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

void BM_FrameCopy(benchmark::State &state)
{
    framebench::frameCopyBaseline(state);
}

void BM_ConstructionToFirstPaint(benchmark::State &state)
{
    PaintWatch watch;
    qApp->installEventFilter(&watch);
    double total = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto window = std::make_unique<Kelt>();
        // The node graph is the page a new window shows.
        watch.watched = window->form()->pageNodes;
        watch.painted = false;
        while (!watch.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000.0);
        total += ms;
        if (window->size() != QSize(1920, 1080)) {
            state.SkipWithError("the window is not 1920x1080");
            break;
        }
        window->currentSong()->untaint(QStringLiteral("bench"));
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    qApp->removeEventFilter(&watch);
    state.counters["ms"] = total / double(std::max<int64_t>(state.iterations(), 1));
}

// A window whose song has a node of 1,000 patterns on the first track, chosen in the
// pattern choosers and under the sequencer cursor, the pattern placed at step 0 and playing.
struct Scene {
    std::unique_ptr<Kelt> window;
    std::shared_ptr<kelt::Node> node;

    Scene()
    {
        window = std::make_unique<Kelt>();
        auto song = window->currentSong();
        node = std::make_shared<kelt::Node>(song, QStringLiteral("Lead"), QStringLiteral("Osc"), QPointF(300, 300));
        for (int i = 0; i < 1000; ++i)
            node->addPattern(std::make_shared<Pattern>(QStringLiteral("Pattern %1").arg(i), node, 64));
        song->graph()->addNode(node);
        auto &sequencer = *song->sequencer();
        sequencer.addTrack(node);
        const int column = int(sequencer.tracks.size()) - 1;
        auto &entries = sequencer.tracks.last()->entries;
        entries.resize(64);
        entries[0] = std::make_shared<Entry>(Entry::TypePattern, node->patterns[500]);
        sequencer.position.cursorColumn = column;
        window->setSong(song);
        window->navigate(QStringLiteral("pattern(%1,%2)").arg(node->uniqueID, node->patterns[500]->uniqueID));
        exposed = QTest::qWaitForWindowExposed(window.get());
    }
    bool exposed = false;
    ~Scene() { window->currentSong()->untaint(QStringLiteral("bench")); }
};

void setFrameFigures(benchmark::State &state, double totalMs)
{
    const double ms = totalMs / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["ms_per_call"] = ms;
    state.counters["pct_of_16ms_frame"] = 100.0 * ms / framebench::frameBudgetMs;
}

// Times each call of the window's refresh against the frame.
template<typename Refresh>
void timeRefresh(benchmark::State &state, Refresh refresh)
{
    double total = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        refresh();
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000.0);
        total += ms;
    }
    setFrameFigures(state, total);
}

void BM_UpdatePatterns1000(benchmark::State &state)
{
    Scene scene;
    Ui::Kelt *ui = scene.window->form();
    timeRefresh(state, [&] { scene.window->updatePatterns(); });
    if (ui->comboBoxPattern->count() != 1000 || ui->comboBoxPattern->currentIndex() != 500)
        state.SkipWithError("the pattern chooser does not hold the node's patterns");
}

void BM_UpdateSequencerPatternList1000(benchmark::State &state)
{
    Scene scene;
    scene.window->navigate(QStringLiteral("sequencer"));
    timeRefresh(state, [&] { scene.window->updateSequencerPatternList(); });
    if (scene.window->listWidgetSequencerPatterns->count() != 1001)
        state.SkipWithError("the list does not hold the node's patterns");
}

// Arg 0: the sequencer page is shown; 1: the pattern page; 2: the mixer page, where only the
// transport shows the position.
void BM_PositionChangedWithRepaint(benchmark::State &state)
{
    Scene scene;
    Kelt *window = scene.window.get();
    const char *pages[] = {"sequencer", "patterns", "mixer"};
    window->navigate(QString::fromLatin1(pages[state.range(0)]));
    QCoreApplication::processEvents();
    Position &position = window->currentSong()->sequencer()->position;
    position.playing = true;
    const qint64 perTick = position.playPos.samplesPerTick();
    const qint64 patternTicks = 64;
    qint64 tick = 0;
    double total = 0.0;
    for (auto _ : state) {
        // The next tick, as the player reports it after the block that crossed it.
        tick = (tick + 1) % patternTicks;
        position.playPos = Point(tick * perTick, &position);
        position.playPosCopy = position.playPos;
        const auto start = Clock::now();
        emit window->keltPlayer()->positionChanged(position);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateLater);
        const double ms = msSince(start);
        state.SetIterationTime(ms / 1000.0);
        total += ms;
    }
    const double ms = total / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["ms_per_report"] = ms;
    state.counters["pct_of_1.45ms_block"] = 100.0 * ms / blockPeriodMs;
    const char *labels[] = {"sequencer page", "pattern page", "mixer page (the transport alone)"};
    state.SetLabel(labels[state.range(0)]);
}

} // namespace

BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstructionToFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_UpdatePatterns1000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_UpdateSequencerPatternList1000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PositionChangedWithRepaint)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseManualTime();

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window keeps its settings in the working directory: a fresh one, at full HD.
    QTemporaryDir work;
    if (!work.isValid() || !QDir::setCurrent(work.path()))
        return 1;
    qputenv("HOME", work.path().toLocal8Bit());
    QApplication app(argc, argv);
    qSetMessagePattern("%{if-debug}%{endif}%{if-info}%{endif}%{if-warning}%{message}%{endif}");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type >= QtWarningMsg && !message.contains(QLatin1String("font"))
            && !message.contains(QLatin1String("plugin does not support")))
            fprintf(stderr, "%s\n", qPrintable(message));
    });
    {
        QSharedPointer<Settings> store = Settings::forApplication(QStringLiteral("Kelt"));
        store->setCustomSettingRect(QStringLiteral("kelt_window_geometry"), QRect(0, 0, 1920, 1080));
        store->flush();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
